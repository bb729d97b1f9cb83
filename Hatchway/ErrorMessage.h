#pragma once

// The detail text of a failed file operation, the same code the plug-in
// builds its package errors with (one source for both); the app names it
// without the plug-in's namespace.

#include "MacErrorMessage.h"

using ErrorMessage = pndw::ErrorMessage;
