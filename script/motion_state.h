// Timed motions of script tasks: a command stores the motion's parameters in its task, sets the
// task's state to a motion state and yields; StepTaskStates advances the motion once per update
// step through g_ScpTaskStateTable, and the motion's last step sets the state back to run.
//
// Task fields of a motion: wMoveActor the moved actor record (255 or 128 and above: the leader),
// dwMotionWord the parameter word, afMotion[0..2] the start and [3..5] the target position,
// afMotion2[0] the speed, [1] and [2] the start and end of a scalar motion, dwMotionParam the
// options, dwRemainMs the duration and dwElapsedMs the time spent.
#pragma once
#include "core/game_state.h"
#include "platform/wintypes.h"
#include "render/vec_math.h"

// Character motion states.
enum : BYTE {
    MOTION_RANDOM_WALK = 3,
    MOTION_WALK = 4,
    MOTION_WALK_KEEP_DIR = 5,
    MOTION_WALK_TO_ACTOR = 6,
    MOTION_WALK_TO_ACTOR_KEEP_DIR = 7,
    MOTION_TURN_TO_ACTOR = 8,
    MOTION_TURN = 9,
    MOTION_JUMP = 10,
    MOTION_CIRCLE = 11,
    MOTION_SPLINE = 12,
    MOTION_FRAMES = 13,
    MOTION_SWAY = 14,
    MOTION_FADE_COLOR0 = 15,
    MOTION_FADE_COLOR1 = 16,
    MOTION_ANGLES = 25,
};
// Camera motion states (stepped in script/ops_camera.cpp).
enum : BYTE {
    MOTION_CAMERA_EYE = 18,
    MOTION_CAMERA_TARGET = 19,
    MOTION_CAMERA_ZOOM = 20,
    MOTION_CAMERA_YAW = 21,
    MOTION_CAMERA_FOV = 23,
    MOTION_CAMERA_ROLL = 24,
};

// Actor record flags the motions use.
constexpr WORD MOTION_ACTOR_DIR_LOCKED = 0x0002;
constexpr WORD MOTION_ACTOR_AIRBORNE = 0x0004;
constexpr WORD MOTION_ACTOR_KEEP_WALKING = 0x0020;

constexpr int SPLINE_SLOTS = 4;
constexpr DWORD SPLINE_NONE = 0xFFFFFFFF;

typedef void (*ScpStateStep)(SScpTask* task);
constexpr int SCP_TASK_STATES = 28;
// Steps of the motion states, null for the states that are not motions.
extern ScpStateStep g_ScpTaskStateTable[SCP_TASK_STATES];
void InstallMotionStates();
void InstallCameraStates();

// Operation installers (BuildOpTable).
void InstallMoveOps();
void InstallCameraOps();

// The step time of the current update in whole ms.
DWORD MotionStepMs();
// Adds the step to the task's elapsed time; elapsed / duration capped at 1 (1 for duration 0).
float AdvanceMotion(SScpTask* task);
// The record index a task's motion moves (its wMoveActor; the leader for 255 and 128 up).
int MotionRecord(const SScpTask* task);

// Writes the direction into the actor record and its character record, unless locked.
void FaceActor(int record, float degrees);
// The 8-way sector of a direction relative to the camera's yaw (0 when either is not finite).
int Sector(float degrees);
// The uint16 speed value at the actor's frame word and speed x 10 as its walk cycle.
void SetActorSpeed(int record, WORD speed);
// Moves the record's actor to the point when it is free of other characters (and, with walls,
// reachable through the map); false when it stays where it is.
bool MoveChrTo(int record, float x, float y, float z, bool walls);

// The floor below a point (the move octree, then map objects), or y when there is none.
float GetFloorBelow(SActorRecord* actor, float x, float y, float z);

// Starts a walk of record to the target at speed (units per second) on the task: state 4 or 5
// (6 or 7 towards an actor, whose index goes in the parameter word). False when there is no way
// to go (zero distance, a speed of 0 or not a number): the walk is done and the task runs on.
bool StartWalk(SScpTask* task, int record, const float target[3], float speed, BYTE state,
               BYTE keep);
// Starts a walk towards another record that stops distance before it; false when it is already
// that close (or nothing to do).
bool StartWalkToActor(SScpTask* task, int record, int other, float distance, float speed,
                      BYTE state, BYTE keep);
// Where a walk towards other stops: its position moved back along the line to the walker in
// steps of 0.1 until it is distance away (never past the walker); false when the walker is
// already within distance.
bool WalkToActorTarget(const float walker[3], const float other[3], float distance, float out[3]);

// The jump's vertical speed, gravity and duration (ms) for a height above the start and the
// target's rise (target y - start y); a negative or NaN height counts as 0.
struct SJumpShape {
    float fSpeed, fGravity;
    DWORD dwMs;
};
bool GetJumpShape(float height, float rise, float gravity, SJumpShape* out);

// Spline path slots: four paths of up to four points, owned by the task that took them.
int TakeSplinePath(SScpTask* task); // -1 when none is free
bool AddSplinePoint(SScpTask* task, float x, float y, float z);
// The path the task holds, null when it holds none (or holds one of an earlier run).
CSplinePath* GetTaskSplinePath(const SScpTask* task);
void ReleaseSplinePath(SScpTask* task);
void ClearSplinePaths();

// Gathers the followers at the leader: at once, or by walks on their task 0.
void GatherParty(bool atOnce);

// Clears the motions' own state (tests start clean).
void InitMotionState();
