#pragma once

// Ids of the engine's resources, shared by engine.rc and the code.

#define IDD_CONFIG_DIALOG 101

#define IDC_PLAY_AUDIO 1001
#define IDC_APPLY 1002
#define IDC_ABOUT 1003
#define IDC_FIT_STRETCH 1008
#define IDC_FIT_FIT 1009
#define IDC_FIT_CROP 1010
