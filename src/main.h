#pragma once

// What the `_motifloom` module calls: the driver and the report, which live in the core.
#include "main_DRIVER.h"
