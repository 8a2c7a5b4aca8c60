// GTK widgets of the settings tool's pages: each widget shows one control of a page model and
// reports the user's changes to it. Compiled with UTF-8 text.
#include "envset/gtk_pages.h"

#include <cmath>
#include <vector>

#include "envset/config_app.h"

namespace {

// Ties one control of a page model to its widget. The page is part of the key because ids repeat
// between pages: 1075 is a key text on the mouse page and a check box on the pad page.
struct SGtkCtl {
    CConfigPage* page;
    int id;
    GtkWidget* widget;
    std::vector<std::string> shownItems; // list entries as last put into the widget
};

// An entry's position is handed to its signal as data, so entries may be added but not removed or
// reordered. A pointer would not do, since the vector moves its entries as it grows.
std::vector<SGtkCtl> s_ctls;
// True while SyncPages writes to the widgets. GTK sends the same signals for these writes as for
// the user's changes, and without the flag they would be reported back to the models.
bool s_syncing = false;
// Null until BuildInputPage has run; SyncPages tests it.
GtkWidget* s_subTabs = nullptr;

void OnChanged(GtkWidget* w, gpointer data);

// Page texts are ASCII or CP932 (device names); GTK wants UTF-8.
std::string ToUtf8(const std::string& s) {
    // Valid UTF-8, ASCII included, is returned as it is. Text that cannot be converted from CP932
    // becomes "?", because GTK accepts only valid UTF-8.
    if (g_utf8_validate(s.c_str(), -1, nullptr)) return s;
    gchar* u = g_convert(s.c_str(), -1, "UTF-8", "CP932", nullptr, nullptr, nullptr);
    std::string out = u ? u : "?";
    g_free(u);
    return out;
}

// The entry is added first, so size() - 1 is its own index. Widgets that only show something pass
// a null signal and never reach OnChanged. Returning w lets the builders nest the call.
GtkWidget* Register(CConfigPage* page, int id, GtkWidget* w, const char* signal) {
    s_ctls.push_back({page, id, w, {}});
    if (signal) g_signal_connect(w, signal, G_CALLBACK(OnChanged), (gpointer)(s_ctls.size() - 1));
    return w;
}

// Null when no widget was registered for this page and id.
GtkWidget* FindWidget(CConfigPage* page, int id) {
    for (SGtkCtl& c : s_ctls)
        if (c.page == page && c.id == id) return c.widget;
    return nullptr;
}

// The way of every user change: the widget's state is stored in the model, Command lets the page
// apply its rules, and SyncPages shows what those rules did to the other controls. Buttons have no
// value to store and go straight to Command.
void OnChanged(GtkWidget* w, gpointer data) {
    // The change came from SyncPages, so the model already holds it.
    if (s_syncing) return;
    SGtkCtl& c = s_ctls[(size_t)data];
    const SCtl* ctl = c.page->Ctl(c.id);
    // A widget whose id the page does not have is ignored.
    if (!ctl) return;
    switch (ctl->kind) {
    case CTL_BUTTON:
        break;
    case CTL_CHECK:
        c.page->SetValue(c.id, gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w)));
        break;
    case CTL_RADIO:
        // A click toggles both buttons of a pair, so this runs twice. Only the one switched on
        // goes further, and Command runs once per change.
        if (!gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w))) return; // the partner reports
        c.page->SetValue(c.id, 1);
        break;
    case CTL_LIST:
        // GTK gives -1 when no entry is active, which is also the model's value for no selection.
        c.page->SetValue(c.id, gtk_combo_box_get_active(GTK_COMBO_BOX(w)));
        break;
    case CTL_SLIDER:
        // The range works in doubles; rounding takes 41.7 to 42, where a plain cast would give 41.
        c.page->SetValue(c.id, (int)std::lround(gtk_range_get_value(GTK_RANGE(w))));
        break;
    case CTL_TEXT:
        return;
    }
    c.page->Command(c.id);
    SyncPages();
}

GtkWidget* Button(CConfigPage* p, int id, const char* label) {
    return Register(p, id, gtk_button_new_with_label(label), "clicked");
}
GtkWidget* CheckBox(CConfigPage* p, int id, const char* label) {
    return Register(p, id, gtk_check_button_new_with_label(label), "toggled");
}
// Created empty; SyncPages fills in the entries from the model.
GtkWidget* List(CConfigPage* p, int id) {
    GtkWidget* w = gtk_combo_box_text_new();
    gtk_widget_set_hexpand(w, TRUE);
    return Register(p, id, w, "changed");
}
// The minimum width of 10 characters keeps the layout from jumping when a short key name replaces
// a longer one.
GtkWidget* Text(CConfigPage* p, int id) {
    GtkWidget* w = gtk_label_new("");
    gtk_label_set_width_chars(GTK_LABEL(w), 10);
    gtk_label_set_xalign(GTK_LABEL(w), 0);
    return Register(p, id, w, nullptr);
}
// The widget always starts at 0. Short ranges get a mark at each step: a maximum of 2 gives marks
// at 0, 1 and 2, while a maximum of 100 gives none.
GtkWidget* Slider(CConfigPage* p, int id, int max) {
    GtkWidget* w = gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, 0, max, 1);
    gtk_scale_set_draw_value(GTK_SCALE(w), FALSE);
    if (max <= 10)
        for (int i = 0; i <= max; ++i)
            gtk_scale_add_mark(GTK_SCALE(w), i, GTK_POS_BOTTOM, nullptr);
    gtk_widget_set_hexpand(w, TRUE);
    gtk_widget_set_size_request(w, 120, -1);
    return Register(p, id, w, "value-changed");
}

// Children that ask for horizontal space, such as lists and sliders, share the extra width; the
// rest keep their natural size.
GtkWidget* HBox(std::initializer_list<GtkWidget*> children) {
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    for (GtkWidget* c : children)
        gtk_box_pack_start(GTK_BOX(box), c, gtk_widget_get_hexpand(c), TRUE, 0);
    return box;
}
GtkWidget* VBox() {
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
    gtk_container_set_border_width(GTK_CONTAINER(box), 6);
    return box;
}
// A radio pair; the model keeps which one is checked.
GtkWidget* RadioPair(CConfigPage* p, int first, const char* a, int second, const char* b) {
    GtkWidget* r1 = gtk_radio_button_new_with_label(nullptr, a);
    // Created from r1, so both are in one group and GTK clears one when the other is set. GTK
    // starts with r1 active until SyncPages shows the model's choice.
    GtkWidget* r2 = gtk_radio_button_new_with_label_from_widget(GTK_RADIO_BUTTON(r1), b);
    Register(p, first, r1, "toggled");
    Register(p, second, r2, "toggled");
    return HBox({r1, r2});
}
GtkWidget* Frame(const char* title, GtkWidget* child) {
    GtkWidget* f = gtk_frame_new(title);
    gtk_container_add(GTK_CONTAINER(f), child);
    return f;
}
GtkWidget* Label(const char* text) {
    GtkWidget* l = gtk_label_new(text);
    gtk_label_set_xalign(GTK_LABEL(l), 0);
    return l;
}
// Column 0 holds the label and column 1 the widget, so the rows of one grid line up.
void Row(GtkWidget* grid, int row, const char* label, GtkWidget* w) {
    gtk_grid_attach(GTK_GRID(grid), Label(label), 0, row, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), w, 1, row, 1, 1);
}
GtkWidget* Grid() {
    GtkWidget* g = gtk_grid_new();
    gtk_grid_set_row_spacing(GTK_GRID(g), 3);
    gtk_grid_set_column_spacing(GTK_GRID(g), 8);
    gtk_container_set_border_width(GTK_CONTAINER(g), 6);
    return g;
}

// Slots of a binding page: the action's button beside the bound key's text.
struct SSlotLabel {
    int button, text;
    const char* action;
};
// Fills the grid column by column, each slot taking two grid columns, one for the button and one
// for the text.
GtkWidget* SlotGrid(CConfigPage* p, const SSlotLabel* slots, int count, int columns) {
    GtkWidget* g = Grid();
    // Rounded up so that all slots fit: 14 slots in 2 columns give (14 + 1) / 2 = 7 rows. Slot 9
    // then has i / rows = 1 and i % rows = 2, so its button is in grid column 2, its text in
    // column 3, both in row 2.
    int rows = (count + columns - 1) / columns;
    for (int i = 0; i < count; ++i) {
        GtkWidget* b = Button(p, slots[i].button, slots[i].action);
        GtkWidget* t = Text(p, slots[i].text);
        gtk_grid_attach(GTK_GRID(g), b, (i / rows) * 2, i % rows, 1, 1);
        gtk_grid_attach(GTK_GRID(g), t, (i / rows) * 2 + 1, i % rows, 1, 1);
    }
    return g;
}

GtkWidget* KeyboardPage(CKeyboardPage* p) {
    // The order here is the order on screen, down the first column and then the second. The number
    // of entries is passed to SlotGrid by hand, so it must be changed together with the table.
    static const SSlotLabel kSlots[] = {{1055, 1080, "決定/会話"},
                                        {1056, 1082, "ｷｬﾝｾﾙ/ｷｬﾝﾌﾟ"},
                                        {1057, 1084, "歩く/走る"},
                                        {1058, 1093, "カメラ右回転"},
                                        {1059, 1095, "カメラ左回転"},
                                        {1061, 1076, "↑"},
                                        {1062, 1089, "↓"},
                                        {1063, 1077, "←"},
                                        {1064, 1091, "→"},
                                        {1067, 1098, "ﾌﾞﾚｲｻｰ手帳"},
                                        {1068, 1100, "レシピ手帳"},
                                        {1069, 1101, "地図"},
                                        {1065, 1088, "地名表示"},
                                        {1070, 1102, "マップ拡大"}};
    GtkWidget* box = VBox();
    gtk_box_pack_start(GTK_BOX(box), SlotGrid(p, kSlots, 14, 2), FALSE, FALSE, 0);
    gtk_box_pack_start(
        GTK_BOX(box),
        HBox({CheckBox(p, 1060, "DirectInputを使う"), Button(p, 1050, "初期状態に戻す")}), FALSE,
        FALSE, 0);
    return box;
}

GtkWidget* MousePage(CMousePage* p) {
    // Two slots in a single column, so each has a row of its own.
    static const SSlotLabel kSlots[] = {{1019, 1075, "決定/移動"}, {1015, 1079, "ｷｬﾝｾﾙ/会話"}};
    GtkWidget* box = VBox();
    gtk_box_pack_start(GTK_BOX(box), SlotGrid(p, kSlots, 2, 1), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), CheckBox(p, 1044, "ホイールを使用する"), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), CheckBox(p, 1046, "カメラ逆回転"), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), CheckBox(p, 1049, "DirectInputを使う"), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), HBox({Button(p, 1039, "初期状態に戻す")}), FALSE, FALSE, 0);
    return box;
}

GtkWidget* PadPage(CPadPage* p) {
    // Ten slots in two columns: the first five fill the left side, the other five the right.
    static const SSlotLabel kSlots[] = {{1022, 1078, "決定/会話"},    {1023, 1081, "ｷｬﾝｾﾙ/ｷｬﾝﾌﾟ"},
                                        {1029, 1083, "歩く/走る"},    {1031, 1085, "カメラ右回転"},
                                        {1035, 1087, "カメラ左回転"}, {1038, 1092, "ﾌﾞﾚｲｻｰ手帳"},
                                        {1040, 1094, "レシピ手帳"},   {1042, 1096, "地図"},
                                        {1036, 1090, "地名表示"},     {1043, 1099, "マップ拡大"}};
    GtkWidget* box = VBox();
    gtk_box_pack_start(GTK_BOX(box),
                       Frame("デバイス", HBox({List(p, 1072), Button(p, 1073, "更新")})), FALSE,
                       FALSE, 0);
    gtk_box_pack_start(
        GTK_BOX(box), HBox({CheckBox(p, 1074, "DirectInputを使う"), CheckBox(p, 1075, "アナログ")}),
        FALSE, FALSE, 0);
    // The slider's own maximum is fixed at 100 here, and the text beside it has its own control,
    // 1109.
    GtkWidget* sens = Frame("入力感度", HBox({Slider(p, 1106, 100), Text(p, 1109)}));
    // The frame is registered as a control too. GTK passes insensitivity down to children, so
    // disabling 1110 greys the slider and its text along with the frame.
    Register(p, 1110, sens, nullptr);
    gtk_box_pack_start(GTK_BOX(box), sens, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), SlotGrid(p, kSlots, 10, 2), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), HBox({Button(p, 1071, "初期状態に戻す")}), FALSE, FALSE, 0);
    return box;
}

// Takes the page from the signal's index and stores it in the model. The flag stops the echo when
// SyncPages itself turns the notebook.
void OnSubTab(GtkNotebook*, GtkWidget*, guint index, gpointer) {
    if (s_syncing) return;
    g_InputPage.SelectSubPage((int)index);
    SyncPages();
}

} // namespace

// The ids given here must be those the page model uses: SyncPages skips a widget whose id the
// model does not know, and OnChanged ignores it. r counts the rows, so a new row can be put in
// without renumbering the others.
GtkWidget* BuildScreenPage() {
    CScreenPage* p = &g_ScreenPage;
    GtkWidget* g = Grid();
    int r = 0;
    Row(g, r++, "アダプタ", List(p, 1000));
    Row(g, r++, "デバイス", List(p, 1001));
    Row(g, r++, "解像度", List(p, 1002));
    Row(g, r++, "テクスチャ品質", RadioPair(p, 1006, "低い", 1008, "標準"));
    Row(g, r++, "テクスチャフィルタ", List(p, 1003));
    Row(g, r++, "ミップマップ", RadioPair(p, 1013, "OFF", 1016, "ON"));
    Row(g, r++, "FPS", RadioPair(p, 1025, "30fps", 1020, "自動"));
    Row(g, r++, "", CheckBox(p, 1009, "VSYNC同期"));
    Row(g, r++, "画面効果\n(ブラー、ぼかし効果を使用する)", RadioPair(p, 1024, "OFF", 1027, "ON"));
    Row(g, r++, "ムービー", RadioPair(p, 1026, "OFF", 1028, "ON"));
    Row(g, r++, "影品質", HBox({Label("低"), Slider(p, 1086, 2), Label("高")}));
    Row(g, r++, "", CheckBox(p, 1010, "ハードウェア頂点シェーダ(v1.1)"));
    Row(g, r++, "", CheckBox(p, 1007, "ウィンドウモード"));
    gtk_grid_attach(
        GTK_GRID(g),
        HBox({Button(p, 1011, "標準（推奨）"), Button(p, 1032, "軽量"), Button(p, 1035, "高画質")}),
        0, r++, 2, 1);
    return g;
}

GtkWidget* BuildSoundPage() {
    CSoundPage* p = &g_SoundPage;
    GtkWidget* box = VBox();
    // BGM and SE have the same layout: an OFF check across both columns, with the volume slider in
    // the row below.
    auto group = [&](const char* title, int off, int slider) {
        GtkWidget* g = Grid();
        gtk_grid_attach(GTK_GRID(g), CheckBox(p, off, "OFF"), 0, 0, 2, 1);
        Row(g, 1, "音量", HBox({Label("min"), Slider(p, slider, MAX_VOLUME_LEVEL), Label("max")}));
        gtk_box_pack_start(GTK_BOX(box), Frame(title, g), FALSE, FALSE, 0);
    };
    group("BGM", 1026, 1017);
    group("SE", 1028, 1021);
    gtk_box_pack_start(GTK_BOX(box), CheckBox(p, 1034, "DirectSoundを使わない"), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), CheckBox(p, 1035, "戦闘ボイスOFF"), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box),
                       CheckBox(p, 1036, "サウンドバッファにシステムメモリを使用する"), FALSE,
                       FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), HBox({Button(p, 1030, "初期状態に戻す")}), FALSE, FALSE, 0);
    return box;
}

GtkWidget* BuildInputPage() {
    CInputPage* p = &g_InputPage;
    GtkWidget* box = VBox();
    GtkWidget* radios = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_box_pack_start(GTK_BOX(radios),
                       Frame("カメラ回転", RadioPair(p, 1053, "45度単位", 1054, "自由")), TRUE,
                       TRUE, 0);
    gtk_box_pack_start(GTK_BOX(radios),
                       Frame("ﾃﾞﾌｫﾙﾄの移動方法", RadioPair(p, 1045, "歩く", 1047, "走る")), TRUE,
                       TRUE, 0);
    gtk_box_pack_start(GTK_BOX(radios),
                       Frame("キャラ透過", RadioPair(p, 1051, "あり", 1052, "なし")), TRUE, TRUE,
                       0);
    gtk_box_pack_start(GTK_BOX(box), radios, FALSE, FALSE, 0);
    // The pages are appended as keyboard, mouse, pad, giving indexes 0, 1 and 2; these are the
    // numbers SelectSubPage takes and SubPage is compared with.
    s_subTabs = gtk_notebook_new();
    gtk_notebook_append_page(GTK_NOTEBOOK(s_subTabs), KeyboardPage(&p->keyboard),
                             gtk_label_new("キーボード"));
    gtk_notebook_append_page(GTK_NOTEBOOK(s_subTabs), MousePage(&p->mouse),
                             gtk_label_new("マウス"));
    gtk_notebook_append_page(GTK_NOTEBOOK(s_subTabs), PadPage(&p->pad),
                             gtk_label_new("ゲームパッド"));
    // Connected after the pages are appended, so building the notebook does not change the model's
    // sub-page.
    g_signal_connect(s_subTabs, "switch-page", G_CALLBACK(OnSubTab), nullptr);
    gtk_box_pack_start(GTK_BOX(box), s_subTabs, TRUE, TRUE, 0);
    return box;
}

// Changes only the model; SyncPages then turns the notebook to match it.
void SelectInputSubPage(int index) {
    g_InputPage.SelectSubPage(index);
    SyncPages();
}

// Copies the state of the page models into the widgets, never the other way. It has to be called
// after anything that changes a model outside OnChanged, such as a capture step or the first load.
void SyncPages() {
    s_syncing = true;
    for (SGtkCtl& c : s_ctls) {
        const SCtl* ctl = c.page->Ctl(c.id);
        if (!ctl) continue;
        gtk_widget_set_sensitive(c.widget, ctl->enabled);
        switch (ctl->kind) {
        case CTL_CHECK:
        case CTL_RADIO:
            // GTK does not let the active button of a group be switched off by itself. A pair
            // comes right when the pass reaches its checked button, which clears the other, so the
            // model must keep one of the two checked.
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(c.widget), ctl->value != 0);
            break;
        case CTL_LIST:
            // The entries are rebuilt only when they differ from those last shown, since this also
            // runs at each tick of the pad timer.
            if (c.shownItems != ctl->items) {
                gtk_combo_box_text_remove_all(GTK_COMBO_BOX_TEXT(c.widget));
                for (const std::string& s : ctl->items)
                    gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(c.widget), ToUtf8(s).c_str());
                c.shownItems = ctl->items;
            }
            // Comes after the refill, because emptying the list drops its selection; -1 leaves
            // nothing selected.
            gtk_combo_box_set_active(GTK_COMBO_BOX(c.widget), ctl->value);
            break;
        case CTL_SLIDER:
            gtk_range_set_value(GTK_RANGE(c.widget), ctl->value);
            break;
        case CTL_TEXT:
            // Not every registered widget is a label: the sensitivity frame of the pad page is one
            // that is not, and setting a label's text on it would be invalid.
            if (GTK_IS_LABEL(c.widget))
                gtk_label_set_text(GTK_LABEL(c.widget), ToUtf8(ctl->text).c_str());
            break;
        case CTL_BUTTON:
            break;
        }
    }
    // The model decides which sub-page is in front. The notebook is turned only if it differs, and
    // s_syncing is still set, so OnSubTab ignores the signal.
    if (s_subTabs &&
        gtk_notebook_get_current_page(GTK_NOTEBOOK(s_subTabs)) != g_InputPage.SubPage())
        gtk_notebook_set_current_page(GTK_NOTEBOOK(s_subTabs), g_InputPage.SubPage());
    // Cleared only after the last write to a widget. The focus request below is cleared as it is
    // read, so repeated calls do not pull the focus back again.
    s_syncing = false;
    // A capture that ended gives the focus back to its slot's button.
    for (CConfigPage* p : std::initializer_list<CConfigPage*>{&g_InputPage.keyboard,
                                                              &g_InputPage.mouse, &g_InputPage.pad})
        if (int id = p->TakeFocusRequest())
            if (GtkWidget* w = FindWidget(p, id)) gtk_widget_grab_focus(w);
}
