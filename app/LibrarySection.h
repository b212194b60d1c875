#pragma once

// The section type lives with the sidebar, which the shell builds on.
#include "organise/LibrarySection.h"
