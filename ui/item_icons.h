// Icon numbers of the icon sheet for items, elements and quartz, shared by the item lists and
// the item marks of message text.
#pragma once

// The icon of an item's record (a quartz: its element's quartz icon); -1 without a record.
int GetItemIconNo(int item);
int GetElementIconNo(int element);      // element 1-7
int GetQuartzIconNo(int element);       // a quartz of that element
int GetElementValueIconNo(int element); // element 0-6
