#!/usr/bin/env bash
# Network ports against the real ser2net: rfc2217:// and tcp://.
set -eu
: "${DISPLAY:?needs an X display (make test starts Xvfb)}"
exec /usr/bin/python3 "$HALVIX_SRC/tests/e2e/netport_e2e.py"
