// The fixed call orders (shutdown, the device release and rebuild, the world step) name each
// call to a recorder before making it, so that tests can check the orders; the game sets none.
#pragma once

using OrderRecorder = void (*)(const char* call);
void SetOrderRecorder(OrderRecorder recorder);
extern OrderRecorder g_pfnOrderRecorder;

// Makes the call (an expression) after naming it to the recorder, when one is set.
#define ORDERED(call) ((g_pfnOrderRecorder ? g_pfnOrderRecorder(#call) : (void)0), call)
