#!/usr/bin/env bash
# Reruns the start-up benchmark against build/nuvra (build it with `make host`).
set -euo pipefail
cd "$(dirname "$0")/../.."
exec scripts/with-display.sh node bench/startup/startup.mjs "${1:-7}"
