#!/usr/bin/env bash
# The real program under X: a board that goes away during an XMODEM upload
# and during a paste, and comes back; nothing of either reaches it again.
set -eu
: "${DISPLAY:?needs an X display (make test starts Xvfb)}"
exec /usr/bin/python3 "$HALVIX_SRC/tests/e2e/reconnect_transfer_e2e.py"
