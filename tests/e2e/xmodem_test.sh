#!/usr/bin/env bash
# XMODEM download and upload through the real program against lrzsz.
set -eu
: "${DISPLAY:?needs an X display (make test starts Xvfb)}"
exec /usr/bin/python3 "$HALVIX_SRC/tests/e2e/xmodem_e2e.py"
