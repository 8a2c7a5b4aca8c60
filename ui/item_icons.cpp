/*
 * Turns items and elements into icon numbers, mostly by adding fixed offsets.
 */
#include "ui/item_icons.h"
#include "core/data_tables.h"

constexpr int ITEM_KIND_QUARTZ = 18;

int GetItemIconNo(int item) {
    const SItemData* d = GetItemData(item);
    if (!d) return -1;
    // All quartz share one kind, so the element picks the icon: element 2 gives 2 + 89 = 91.
    if (d->kind == ITEM_KIND_QUARTZ) return GetQuartzIconNo(d->element);
    return d->kind; // the icon sheet is laid out by item kind
}

int GetElementIconNo(int element) {
    return element + 55;
}

int GetQuartzIconNo(int element) {
    return element + 89;
}

int GetElementValueIconNo(int element) {
    return element + 185;
}
