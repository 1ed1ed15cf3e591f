"""A script as a user of the installed kwelo module writes it: clears the
terminal named on the command line, prints a text and shows a picture;
prints what it sent and where the module came from."""
import sys

import kwelo

device, text = sys.argv[1], sys.argv[2]
sent = []
with kwelo.Terminal(device) as terminal:
    terminal.on_exchange = lambda request, reply, result, seconds: sent.append(result)
    terminal.clear()
    printed = terminal.print(text)
    # A frame around the screen, from pixels; 33 exchanges with the cursor.
    frame = [[y in (0, 47) or x in (0, 83) for x in range(84)] for y in range(48)]
    terminal.show(frame)
print(f"module {kwelo.__file__}")
print(f"sent {printed!r} in {len(sent)} exchanges, results {sorted(set(sent))}")
