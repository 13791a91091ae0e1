#pragma once

namespace quorbly {

// The application-wide notification names. Each value is exactly its own name, including the
// long-standing spelling of IntefaceStateChanged.
inline constexpr const char* DisplayAutoSignin = "DisplayAutoSignin";
inline constexpr const char* UserLoggedIn = "UserLoggedIn";
inline constexpr const char* UserLoggedOut = "UserLoggedOut";
inline constexpr const char* LogoutNow = "LogoutNow";
inline constexpr const char* ChooseInput = "ChooseInput";
inline constexpr const char* StartRecording = "StartRecording";
inline constexpr const char* RecordingStarted = "RecordingStarted";
inline constexpr const char* StopRecording = "StopRecording";
inline constexpr const char* ScreencastReadyToShare = "ScreencastReadyToShare";
inline constexpr const char* ReturnToIdleView = "ReturnToIdleView";
inline constexpr const char* DisplayPopover = "DisplayPopover";
// Spelled so on purpose: observers and posters match this exact name.
inline constexpr const char* IntefaceStateChanged = "IntefaceStateChanged";

}  // namespace quorbly
