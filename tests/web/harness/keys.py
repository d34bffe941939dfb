"""Key presses as a US PC keyboard gives them to the browser: the physical
key (`code`), what it means (`key`), the Windows virtual key code, the text
it types if any, and the modifiers held (the DevTools protocol's bits)."""

from dataclasses import dataclass

ALT, CTRL, SHIFT = 1, 2, 8


@dataclass(frozen=True)
class Key:
    key: str
    code: str
    virtual_key: int
    text: str = ""
    modifiers: int = 0


# The punctuation keys of a US layout: (unshifted, shifted, code, virtual key).
_PUNCTUATION = [
    (",", "<", "Comma", 188), (".", ">", "Period", 190), ("/", "?", "Slash", 191),
    (";", ":", "Semicolon", 186), ("'", '"', "Quote", 222), ("-", "_", "Minus", 189),
    ("=", "+", "Equal", 187), ("[", "{", "BracketLeft", 219), ("]", "}", "BracketRight", 221),
    ("\\", "|", "Backslash", 220), ("`", "~", "Backquote", 192),
]
_SHIFTED_DIGITS = ")!@#$%^&*("

_NAMED = {
    "Enter": Key("Enter", "Enter", 13, "\r"),
    "Tab": Key("Tab", "Tab", 9),
    "Escape": Key("Escape", "Escape", 27),
    "Backspace": Key("Backspace", "Backspace", 8),
    "ArrowUp": Key("ArrowUp", "ArrowUp", 38),
    "ArrowDown": Key("ArrowDown", "ArrowDown", 40),
    "ArrowLeft": Key("ArrowLeft", "ArrowLeft", 37),
    "ArrowRight": Key("ArrowRight", "ArrowRight", 39),
    "Home": Key("Home", "Home", 36),
    "End": Key("End", "End", 35),
    "Pause": Key("Pause", "Pause", 19),
    **{f"F{n}": Key(f"F{n}", f"F{n}", 111 + n) for n in range(1, 13)},
}


def typed(character):
    """The key press that types `character` (ASCII), Shift included."""
    if character.isalpha():
        shift = SHIFT if character.isupper() else 0
        return Key(character, f"Key{character.upper()}", ord(character.upper()), character, shift)
    if character.isdigit():
        return Key(character, f"Digit{character}", ord(character), character)
    if character in _SHIFTED_DIGITS:
        digit = str(_SHIFTED_DIGITS.index(character))
        return Key(character, f"Digit{digit}", ord(digit), character, SHIFT)
    if character == " ":
        return Key(" ", "Space", 32, " ")
    for plain, shifted, code, virtual_key in _PUNCTUATION:
        if character == plain:
            return Key(character, code, virtual_key, character)
        if character == shifted:
            return Key(character, code, virtual_key, character, SHIFT)
    raise ValueError(f"no key types {character!r}")


def named(name, modifiers=0):
    """A key without a character of its own (Enter, Tab, Escape, arrows, F1..F12, Pause)."""
    key = _NAMED[name]
    return Key(key.key, key.code, key.virtual_key, key.text if not modifiers else "", modifiers)


def with_alt(character):
    """Alt with a letter or digit key: no text, as the browser gives it on Linux."""
    plain = typed(character.lower())
    return Key(plain.key, plain.code, plain.virtual_key, "", ALT)


def with_ctrl(character):
    """Ctrl with a character key: no text."""
    plain = typed(character)
    return Key(plain.key, plain.code, plain.virtual_key, "", CTRL | (plain.modifiers & SHIFT))


def text(characters):
    """The key presses that type `characters`."""
    return [typed(c) for c in characters]
