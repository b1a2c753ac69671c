#!/usr/bin/env bash
# Reconnecting at its edges: a board back at once, nodes that cannot be
# opened yet, the user ending the wait, a bare /dev/pts/N.
set -eu
: "${DISPLAY:?needs an X display (make test starts Xvfb)}"
exec /usr/bin/python3 "$HALVIX_SRC/tests/e2e/reconnect_edges_e2e.py"
