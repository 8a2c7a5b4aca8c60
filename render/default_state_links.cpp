// Stand-in for the world matrix of the device objects while they are not in the build; weak, so
// the owner's definition takes its place.
#include "platform/d3dx8.h"

__attribute__((weak)) D3DXMATRIX g_mWorld;
