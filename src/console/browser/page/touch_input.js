// Keys from a touch keyboard. Phones and tablets bring up their keyboard
// only for a focused text field, and most of their keyboards send no real
// key presses: a keydown with key "Unidentified" (keyCode 229), then the
// text in `input` events, often as a composition. So a hidden text field
// lies on the console; a tap on the console focuses it, and every character
// that arrives in it is typed as the key that gives that character.

// Line breaks and tabs in the field are the keys that make them.
const KEYS_FOR_CHARACTERS = new Map([
  ['\n', { key: 'Enter', code: 'Enter' }],
  ['\r', { key: 'Enter', code: 'Enter' }],
  ['\t', { key: 'Tab', code: 'Tab' }],
  [' ', { key: ' ', code: 'Space' }],
]);

/** The key press ({key, code, modifiers}) that types `character`. */
export function keyForCharacter(character) {
  const named = KEYS_FOR_CHARACTERS.get(character);
  return { key: named ? named.key : character, code: named ? named.code : '', modifiers: 0 };
}

/**
 * Takes the text typed into `field` as key presses for `onKeyPress`, and
 * focuses `field` at each tap on `surface` (inside the tap, as the touch
 * keyboards want). `onGesture` is called at each tap and each input, the
 * user gestures that let the page start its sound.
 */
export function listenForTouchInput(field, surface, {onKeyPress, onGesture, onTouch}) {
  // The field's text so far in the present composition (or input): only
  // what is added to it is typed, so that a composition that shows its
  // characters again and again, or a correction, types nothing twice.
  let seen = '';
  let composing = false;

  const take = () => {
    const value = field.value;
    if (value.length > seen.length) {
      for (const character of value.slice(seen.length)) onKeyPress(keyForCharacter(character));
    }
    seen = value;
    if (!composing) {
      field.value = '';
      seen = '';
    }
  };

  field.addEventListener('compositionstart', () => {
    composing = true;
  });
  field.addEventListener('compositionend', () => {
    composing = false;
    take();
  });
  field.addEventListener('input', (event) => {
    onGesture();
    // A line break as an edit of its own may bring no character with it.
    if (event.inputType === 'insertLineBreak' || event.inputType === 'insertParagraph') {
      if (!field.value.slice(seen.length).includes('\n')) {
        onKeyPress(keyForCharacter('\n'));
      }
    }
    take();
  });

  surface.addEventListener('click', () => {
    onGesture();
    field.focus({ preventScroll: true });
  });
  surface.addEventListener('pointerdown', (event) => {
    if (event.pointerType === 'touch' || event.pointerType === 'pen') onTouch();
  });
}
