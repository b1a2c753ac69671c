#!/usr/bin/env bash
# Logging through the real menu and save dialog: the file holds the text
# that reached the screen.
set -eu
: "${DISPLAY:?needs an X display (make test starts Xvfb)}"
exec /usr/bin/python3 "$HALVIX_SRC/tests/e2e/log_e2e.py"
