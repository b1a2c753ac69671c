#!/usr/bin/env bash
# The Alt and Ctrl commands through the real program, with the exact bytes
# the device gets (none for the command keys): the control-string
# box, the hold of the display, the connection box, quick disconnect and
# reconnect.
set -eu
: "${DISPLAY:?needs an X display (make test starts Xvfb)}"
exec /usr/bin/python3 "$HALVIX_SRC/tests/e2e/localcmd_e2e.py"
