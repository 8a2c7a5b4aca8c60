/*
 * Asks GIO for the default folder handler, turns the path into a URI and launches the handler with
 * it, writing the reason into why, when given, if any step fails.
 */
#include "envset/folder_opener.h"

#include <gio/gio.h>

bool OpenFolderInFileManager(const std::string& folder, std::string* why) {
    GAppInfo* app = g_app_info_get_default_for_type("inode/directory", FALSE);
    if (!app) {
        if (why)
            *why = "no program is set to open folders (install a file manager, or set one with "
                   "\"xdg-mime default <program>.desktop inode/directory\")";
        return false;
    }
    GError* err = nullptr;
    gchar* uri = g_filename_to_uri(folder.c_str(), nullptr, &err);
    bool ok = false;
    if (uri) {
        // A one-element list built on the stack that only borrows uri, so no list needs freeing.
        GList list = {uri, nullptr, nullptr};
        ok = g_app_info_launch_uris(app, &list, nullptr, &err) != FALSE;
        g_free(uri);
    }
    if (!ok && why)
        *why = std::string(g_app_info_get_display_name(app)) + " cannot be started" +
               (err ? std::string(": ") + err->message : std::string());
    if (err) g_error_free(err);
    g_object_unref(app);
    return ok;
}
