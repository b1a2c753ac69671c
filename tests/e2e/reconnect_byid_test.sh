#!/usr/bin/env bash
# The real program under X follows a USB adapter that comes back under
# another node name, by its /dev/serial/by-id name (a fake device tree).
set -eu
: "${DISPLAY:?needs an X display (make test starts Xvfb)}"
exec /usr/bin/python3 "$HALVIX_SRC/tests/e2e/reconnect_byid_e2e.py"
