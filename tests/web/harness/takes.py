"""Takes of a test that listens to or times the page: a shared machine may
now and then stall the sound server or the browser for longer than the
page's margins, so a take that went wrong is run again, each from a fresh
browser and server, until one goes right. A page at fault fails every take."""

# The takes that ran to their end, at the most.
TAKES = 3
# A take that broke off (the browser stopped answering) tells nothing of the
# page: up to this many are run on top of the takes that ran to their end.
BROKEN_OFF_TAKES = 3


def take_until_right(new_take, outcome, right):
    """Runs `new_take()`'s run() until a take goes right, up to TAKES that
    ran to their end and BROKEN_OFF_TAKES more that broke off (run() raised).
    `outcome(take, broke_off)` (broke_off: why the take broke off, or None)
    gives what is printed of the take and what went wrong in it ("" when
    nothing did). Returns the number of takes run and the reports of those
    that went wrong, "take N:" and what went wrong each; none when the last
    went `right` (as "exact", for the line printed then)."""
    reports = []
    ran_to_end = 0
    for number in range(1, TAKES + BROKEN_OFF_TAKES + 1):
        take = new_take()
        broke_off = None
        try:
            take.run()
            ran_to_end += 1
        except Exception as error:  # a browser that stopped answering, say
            broke_off = f"the take broke off: {error!r}"
        shown, wrong = outcome(take, broke_off)
        # A line of figures after the take's number, a table below it.
        print(f"\n  take {number}:" + ("\n" if "\n" in shown else " ") + shown, flush=True)
        if not wrong:
            if reports:
                print(f"  {right} on take {number}; before it:\n" + "\n".join(reports))
            return number, []
        reports.append(f"take {number}:\n{wrong}")
        if ran_to_end == TAKES:
            break
    return number, reports
