// A controller that opens a dialog: with the arrows.
#include "ui/dialogs/queue_dialog.h"
