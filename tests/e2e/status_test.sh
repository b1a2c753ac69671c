#!/usr/bin/env bash
# The real program under X: window titles offline and online, and the capture
# view copying the screen's text to the X clipboard.
set -eu
: "${DISPLAY:?needs an X display (make test starts Xvfb)}"
exec /usr/bin/python3 "$HALVIX_SRC/tests/e2e/status_e2e.py"
