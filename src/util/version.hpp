// The version text, printed by `qorvex --version` and by the commands that have --version.
#pragma once

constexpr const char qx_version[] = "0.2.3";
