#!/usr/bin/env bash
# The real program under X: connect, type, receive, disconnect, exit.
set -eu
: "${DISPLAY:?needs an X display (make test starts Xvfb)}"
exec /usr/bin/python3 "$HALVIX_SRC/tests/e2e/connect_e2e.py"
