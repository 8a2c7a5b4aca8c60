// The message pump that every blocking loop runs.
#pragma once

// Sleep(0), then every waiting message; WM_QUIT throws THROW_ABORT_PROGRAM.
void MessagePump();
