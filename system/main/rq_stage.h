// The screen base class lives with the screens; this name stays for the services that include it.
#pragma once

#include "screens/rq_stage.h"
