#!/usr/bin/env bash
# The cursor block's blink and its Caps Lock colour under a real X server, and
# the capture view lying over it.
set -eu
: "${DISPLAY:?needs an X display (make test starts Xvfb)}"
exec /usr/bin/python3 "$HALVIX_SRC/tests/e2e/cursor_e2e.py"
