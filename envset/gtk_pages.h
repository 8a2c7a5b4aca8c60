// GTK widgets of the settings tool's pages.
#pragma once
#include <gtk/gtk.h>

GtkWidget* BuildScreenPage();
GtkWidget* BuildSoundPage();
GtkWidget* BuildInputPage();
// Shows a sub-page of the input page (0 keyboard, 1 mouse, 2 game pad).
void SelectInputSubPage(int index);
// Puts every page's control values, entries, texts and enabled flags into the widgets.
void SyncPages();
