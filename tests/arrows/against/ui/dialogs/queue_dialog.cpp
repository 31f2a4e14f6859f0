// A dialog that holds a controller: against the arrows.
#include "ui/controllers/deck.h"
