/*
 * Holds the recorder that ORDERED calls; null turns recording off.
 */
#include "core/order_trace.h"

OrderRecorder g_pfnOrderRecorder = nullptr;

void SetOrderRecorder(OrderRecorder recorder) {
    g_pfnOrderRecorder = recorder;
}
