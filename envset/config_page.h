// Toolkit-free pages of the settings tool: each page is a set of controls (id, kind, value,
// enabled flag, list entries, text) and the page's rules over them. The GTK layer shows the
// controls and reports the user's changes back through SetValue and Command.
#pragma once
#include <string>
#include <vector>

#include "core/settings.h"

enum ECtlKind { CTL_BUTTON, CTL_CHECK, CTL_RADIO, CTL_LIST, CTL_SLIDER, CTL_TEXT };

struct SCtl {
    int id;
    ECtlKind kind;
    int value; // check/radio 0 or 1; list: selected position (-1 none); slider position
    bool enabled;
    int partner;                    // radio: the other button of its pair
    int min, max;                   // slider range
    std::vector<std::string> items; // list entries (ASCII or CP932)
    std::vector<int> itemValues;    // list: the value of each entry
    std::string text;               // text control
};

class CConfigPage {
  public:
    virtual ~CConfigPage() = default;
    // The page has been brought to the front.
    virtual void OnActivate() {}
    // A click on a button, a change of a check, radio, list or slider (after SetValue).
    virtual void Command(int id) {}

    const SCtl* Ctl(int id) const;
    const std::vector<SCtl>& Controls() const { return m_ctls; }
    int Value(int id) const;
    bool Checked(int id) const { return Value(id) != 0; }
    bool Enabled(int id) const;
    // Sets a control as the user would: a radio button checks itself and clears its partner, a
    // slider is clamped into its range, a list position outside its entries selects nothing.
    void SetValue(int id, int value);
    // The control the page wants the keyboard focus on (0 for none); reading it clears it.
    int TakeFocusRequest();

  protected:
    SCtl& Add(int id, ECtlKind kind);
    void AddRadioPair(int first, int second);
    SCtl& At(int id);
    void Enable(int id, bool on);
    void Check(int id, bool on);
    void SetText(int id, const std::string& text);
    void SetSlider(int id, int min, int max, int pos);
    // A stored value outside the slider's range is clamped into it.
    static int Clamp(int v, int min, int max) { return v < min ? min : v > max ? max : v; }

    std::vector<SCtl> m_ctls;
    int m_focusRequest = 0;
};

// Screen page ("画面").
class CScreenPage : public CConfigPage {
  public:
    CScreenPage();
    void Init(SConfig& config);
    void Save(SConfig& config) const;
    void ApplyPreset(int preset);
    void Command(int id) override;

  private:
    void FillAdapters(int selected);
    void FillDevices(int adapter, int selected);
    void FillModes(int adapter, int device, int selected);
    void FillFilters(int adapter, int device, int wanted);
    void UpdateWindowMode(int adapter, int device);
    void Refill(bool devices);
};

// Sound page ("サウンド").
class CSoundPage : public CConfigPage {
  public:
    CSoundPage();
    void Init(const SConfig& config);
    void Save(SConfig& config) const;
    void Defaults();
    void UpdateEnable();
    void Command(int id) override;
};

// The sound and control part of the settings file's defaults ("初期状態に戻す").
const SConfig& DefaultConfig();
