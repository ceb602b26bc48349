#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The layer check: every include of the tool, the simulator and the extractor against the layer
# table in docs/architecture.md; each include that breaks it is named as "file:line: ..." with the
# rule it breaks, and the exit code is then 1. The build runs it as the tests "layers" and
# "layers_self_test".
#
#   scripts/check-layers.sh [--root DIR] [--table FILE]   check the tree (default: this repository)
#   scripts/check-layers.sh --self-test                   show that the check catches what it should
set -euo pipefail
exec python3 -B "$(dirname "$0")/lib/check_layers.py" "$@"
