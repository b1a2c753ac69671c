#!/usr/bin/env bash
# The real program on a pseudo-terminal at rates past 460800.
set -eu
: "${DISPLAY:?needs an X display (make test starts Xvfb)}"
exec /usr/bin/python3 "$HALVIX_SRC/tests/e2e/rates_e2e.py"
