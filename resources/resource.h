// Resource identifiers shared by corventa.rc and the program.
#pragma once

// The application icon group, loaded for the top-level window class.
#define IDI_APP_ICON 101
