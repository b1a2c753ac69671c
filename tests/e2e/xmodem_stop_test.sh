#!/usr/bin/env bash
# Ctrl-C and closing the program during an XMODEM download against lrzsz.
set -eu
: "${DISPLAY:?needs an X display (make test starts Xvfb)}"
exec /usr/bin/python3 "$HALVIX_SRC/tests/e2e/xmodem_stop_e2e.py"
