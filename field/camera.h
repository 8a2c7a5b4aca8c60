// The one camera: reads a camera parameter record (normally the game-state block's) and turns it
// every update into the view, projection, viewport and billboard matrices. It orbits its target
// (eye = target + eye offset turned by the yaw and scaled by the zoom) or keeps a fixed eye,
// follows a character over the scroll area and eases player rotation in. Timed commands live in
// field/camera_cmd.cpp. Matrices follow D3DX: row vectors, left-handed.
#pragma once
#include "core/game_state.h"
#include "platform/d3dx8.h"

class CObjFrame;

constexpr float CAMERA_NEAR = 2.0f;
constexpr float CAMERA_FAR = 1000.0f;
constexpr float CAMERA_DEFAULT_FOV = 0.2617994f; // 15 degrees
constexpr int CAMERA_COMMAND_SLOTS = 8;
constexpr int CAMERA_FOCUS_MAX = 16;
constexpr WORD CAMERA_FLAG_SHAKE = 0x2;

// Command types.
constexpr WORD CAMCMD_IDLE = 0;
constexpr WORD CAMCMD_TARGET_MOVE = 1;
constexpr WORD CAMCMD_YAW = 2;
constexpr WORD CAMCMD_ZOOM = 4;
constexpr WORD CAMCMD_EYE_MOVE = 5;
constexpr WORD CAMCMD_ROLL = 6;
constexpr WORD CAMCMD_SHAKE = 9;
constexpr WORD CAMCMD_FOV = 10;
constexpr WORD CAMCMD_FOLLOW_CHR = 11;
constexpr WORD CAMCMD_TRACK_UNIT = 12;
constexpr WORD CAMCMD_FRAME = 13;
constexpr WORD CAMCMD_FOCUS_ZOOM = 15;

// A command slot: a snapshot of the parameters at its start and its goal.
struct SCameraCmd {
    WORD wType;
    D3DXVECTOR3 vEyeOffset; // shake: x the horizontal, y the vertical amplitude
    D3DXVECTOR3 vTarget;
    float fZoom; // focus zoom: first zoom tried
    float fYaw;
    float fRoll;
    float fFov;
    D3DXVECTOR3 vGoalEyeOffset;
    D3DXVECTOR3 vGoalTarget;
    float fGoalZoom; // focus zoom: end of the zoom search
    float fGoalYaw;
    float fGoalRoll;
    float fGoalFov;
    DWORD dwStartTime; // ms of the play-time clock
    DWORD dwDuration;  // ms; following commands: the approach time

    void Clear() { wType = CAMCMD_IDLE; }
};
// The name the battle's keep-in-view routine takes its slot by.
struct SCameraCmdSlot : SCameraCmd {};

struct SCameraFocus {
    WORD wUnit;
    char szFrame[65];
    CObjFrame* pFrame; // null: the unit's position
    int nValue;
};

class CCamera {
  public:
    SCameraParam* m_pParam;
    float m_fPendingRotation; // degrees still to be turned by player input
    SCameraParam m_BuiltIn;
    WORD m_wFollow; // actor record in the field, battle unit in battle
    CObjFrame* m_pFrame;
    SCameraCmdSlot m_Cmd[CAMERA_COMMAND_SLOTS];
    BYTE m_bFixedEye;
    D3DXVECTOR3 m_vShake;
    float m_fShakeTimer; // ms
    D3DXMATRIX m_mScreenView, m_mScreenProjection;
    D3DXMATRIX m_mBillboard;
    D3DXVECTOR3 m_vDirection, m_vDirectionUnit;
    float m_fDistance;
    D3DXMATRIX m_mProjection, m_mView, m_mEyeOffset, m_mEye, m_mViewport, m_mScreen;
    SCameraFocus m_Focus[CAMERA_FOCUS_MAX];
    WORD m_wFocusCount;
    float m_fLastGoodYaw; // the heading kept while the eye stands straight above the target

    CCamera();
    // Back to the program-start state (built-in record selected, commands idle).
    void Reset();

    void SelectParam(SCameraParam* param);
    SCameraParam* Param() const { return m_pParam; }

    void SetEyeOffset(float x, float y, float z);
    void SetEyeOffsetV(const D3DXVECTOR3* v);
    void SetTarget(float x, float y, float z);
    void SetTargetV(const D3DXVECTOR3* v);
    void SetYaw(float degrees);
    void SetZoom(float zoom);
    void SetFov(float radians);
    void SetRoll(float degrees);
    void SetYawRange(WORD min, WORD max);
    D3DXVECTOR3* GetEyeOffset(D3DXVECTOR3* out) const;
    D3DXVECTOR3* GetTarget(D3DXVECTOR3* out) const;
    D3DXVECTOR3* GetEyePos(D3DXVECTOR3* out) const;
    void SetEyePos(const D3DXVECTOR3* v);
    bool HasYawRange() const;
    bool CheckYawRange() const;

    void RotateInput(float degrees);
    void UpdateRotation();
    void Update(bool snap, int unused);
    void SetEyeMode(WORD mode);

    bool IsOverScrollArea(float x, float y, float z) const;
    void FindScrollTarget();
    void MoveTargetToPoint(const D3DXVECTOR3* p, float rate);
    void MoveTargetSmooth(float x, float y, float z, float rate);

    void SetBillboardChr(const SChrRecord* chr);
    void SetBillboardPos(float x, float y, float z);
    void SetShake(float horizontal, float vertical, float firstInterval);
    void StopShake();

    void ClearFocus();
    int AddFocus(WORD unit, const char* frame, int value);
    CObjFrame* ResolveFocusFrames(int index);
    D3DXVECTOR3* GetFocusCentre(D3DXVECTOR3* out);
    float FindFocusZoom(float from, float to);
    void SetupScreenSpace();
    void BuildViewportMatrix(const D3DVIEWPORT8* vp);

    // --- Timed commands (field/camera_cmd.cpp) ---
    void StartTargetMove(const D3DXVECTOR3* goal, DWORD ms, WORD slot);
    void StartYaw(float degrees, DWORD ms, WORD slot);
    void StartZoom(float zoom, DWORD ms, WORD slot);
    void StartEyeMove(const D3DXVECTOR3* offset, DWORD ms, WORD slot);
    void StartRoll(float degrees, DWORD ms, WORD slot);
    void StartFov(float radians, DWORD ms, WORD slot);
    void StartShake(float horizontal, float vertical, float firstInterval, DWORD ms, WORD slot);
    void StartFollowChr(WORD index, DWORD ms, WORD slot);
    void StartTrackUnit(WORD unit, DWORD ms, WORD slot);
    void StartFrameCamera(WORD unit, const char* frame, DWORD ms, WORD slot);
    void StartFocusZoom(DWORD ms, float firstZoom, float lastZoom, WORD slot);
    void StartFocusView(DWORD ms, float firstZoom, float lastZoom);
    void UpdateCommands();
    bool IsCommandIdle(BYTE slot) const;
    void ClearCommand(WORD slot);
    void ResetCommands();
    void FollowChr(WORD index);
    void StopFollowChr();

  private:
    void Snapshot(SCameraCmd& c, WORD type, DWORD ms) const;
    int StepCommand(SCameraCmdSlot& c);
    D3DXVECTOR3 FollowPosition() const;
};
extern CCamera g_Camera;

extern D3DXMATRIX g_mDefaultProjection; // fov 15 degrees, the same aspect and clip planes
extern D3DXMATRIX g_mViewProjT;         // transpose of g_mViewProj, for vertex shaders

// Viewport {x, y, w, h, 0, 1}, then ApplyViewport(null).
void SetViewport(int x, int y, int w, int h);
// Copies a given viewport into g_Viewport, clamps it to the back buffer, rebuilds the camera's
// viewport matrix and sets the device viewport when a device exists.
void ApplyViewport(const D3DVIEWPORT8* vp);

// The script engine's entry points for a scene reset and map entry.
void CameraResetCommands();
void CameraStopFollowChr();
void CameraSetEyeMode(int mode);

// Clears the camera (tests start clean).
void InitCamera();
void ReleaseCamera();
