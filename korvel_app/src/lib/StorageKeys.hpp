/*
 * Fixes, as compile-time constants, the exact strings used as keys in the local key-value store.
 * These are the plain keys, plus the stores that are saved whole, each with its version and the
 * property names it saves. PERSISTED_STORES ties each store name to its version and to a property
 * array from `detail`. `findPersistedStore` and `isSealedKey` are constexpr linear lookups over
 * PERSISTED_STORES and SEALED_KEYS, so they also work at compile time. Everything is a string_view
 * or span over static arrays, so any spec handed out stays valid for the program's lifetime.
 */
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string_view>

// Every key the client keeps in its local key-value store: the stores whose chosen fields are
// saved automatically under the store's name, and the plain keys.
namespace nerix::StorageKeys {

// Plain keys.
inline constexpr std::string_view TOKEN = "token";
// The string, not the constant's name, is what is stored. Changing "userId" here means values
// written under the old string are no longer found. Unlike TOKEN, this key is absent from
// SEALED_KEYS, so `isSealedKey` returns false for it.
inline constexpr std::string_view USER_ID = "userId";
inline constexpr std::string_view DEBUG_LOGGING_ENABLED = "debugLoggingEnabled";
// "theme" is separate from THEME_STORE's "ThemeStore" and from that store's "localTheme" property.
// Keys are compared exactly, so the three never collide.
inline constexpr std::string_view THEME = "theme";
// Spellings differ between keys: snake_case here, camelCase above, colon-separated below. Each key
// is matched exactly as written, so the style must not be made uniform.
inline constexpr std::string_view PIP_CORNER = "pip_corner";
inline constexpr std::string_view PIP_WIDTH = "pip_width";
inline constexpr std::string_view INCOMING_CALL_OVERLAY_POSITION = "incoming_call_overlay_position";
inline constexpr std::string_view COMPACT_VOICE_CALL_HEIGHTS = "compact_voice_call_heights";
inline constexpr std::string_view COMPACT_VOICE_CALL_PIP_POSITION =
    "compact_voice_call_pip_position";
// The "korvel_" prefix is part of the key itself, and nothing here strips it.
inline constexpr std::string_view UPDATE_DISMISSED_UNTIL = "korvel_update_dismissed_until";
// The colons are ordinary characters of the key; no code shown splits on them.
inline constexpr std::string_view MEDIA_VOLUME = "korvel:media:volume";
inline constexpr std::string_view MEDIA_MUTED = "korvel:media:muted";
inline constexpr std::string_view MEDIA_PLAYBACK_RATE = "korvel:media:playbackRate";
// Legacy keys: migrated once and removed.
inline constexpr std::string_view TRUSTED_DOMAIN_STORE = "TrustedDomainStore";
// Neither legacy key appears in PERSISTED_STORES, so `findPersistedStore` returns nullopt for
// both.
inline constexpr std::string_view MESSAGE_EDIT_STORE = "MessageEditStore";
// Saved by the account manager; switched with the account.
inline constexpr std::string_view ACCOUNT_MANAGER = "AccountManager";

// Keys whose values are credentials: they are sealed before they reach the disk.
inline constexpr std::array<std::string_view, 1> SEALED_KEYS{TOKEN};

// One row of PERSISTED_STORES. `key` and `properties` both view static arrays, so a copy returned
// by `findPersistedStore` never dangles.
struct PersistedStoreSpec {
  std::string_view key;  // the store's name
  // Kept separately for each store. Only SoundStore and KeybindStore are at 3; every other row is
  // at 1.
  int version;
  // Names of the saved properties; empty where the owning store defines them (runtimeConfig,
  // whose fields are the runtime configuration's).
  std::span<const std::string_view> properties;
};

namespace detail {

// Each array's declared size must match its initializers. One extra name is a compile error, while
// one too few leaves a trailing empty string_view that would be read as a property with no name.
// The spans in PERSISTED_STORES take their length from the declared size.
inline constexpr std::array<std::string_view, 1> LIMIT_OVERRIDE_STORE_PROPERTIES{"overrides"};
inline constexpr std::array<std::string_view, 1> SUDO_PROMPT_STORE_PROPERTIES{"lastUsedMfaMethod"};
inline constexpr std::array<std::string_view, 2> SELECTED_CHANNEL_STORE_PROPERTIES{
    "selectedChannelIds", "recentlyVisitedChannels"};
inline constexpr std::array<std::string_view, 1> SELECTED_GUILD_STORE_PROPERTIES{
    "lastSelectedGuildId"};
inline constexpr std::array<std::string_view, 3> NOTIFICATION_STORE_PROPERTIES{
    "browserNotificationsEnabled", "unreadMessageBadgeEnabled", "ttsNotificationMode"};
// The single property of SoundStore, which is one of the two stores at version 3.
inline constexpr std::array<std::string_view, 1> SOUND_STORE_PROPERTIES{"settings"};
inline constexpr std::array<std::string_view, 1> RECENT_MENTIONS_STORE_PROPERTIES{"filters"};
inline constexpr std::array<std::string_view, 1> DRAFT_STORE_PROPERTIES{"drafts"};
inline constexpr std::array<std::string_view, 1> SLOWMODE_STORE_PROPERTIES{"lastSendTimestamps"};
inline constexpr std::array<std::string_view, 1> EMOJI_STORE_PROPERTIES{"skinTone"};
inline constexpr std::array<std::string_view, 3> EMOJI_PICKER_STORE_PROPERTIES{
    "emojiUsage", "favoriteEmojis", "collapsedCategories"};
// "collapsedCategories" also appears in the emoji, memes and favorites lists. Each store saves
// under its own name, so a property name only has to be unique within one array.
inline constexpr std::array<std::string_view, 3> STICKER_PICKER_STORE_PROPERTIES{
    "stickerUsage", "favoriteStickers", "collapsedCategories"};
inline constexpr std::array<std::string_view, 3> MEMES_PICKER_STORE_PROPERTIES{
    "memeUsage", "favoriteMemes", "collapsedCategories"};
inline constexpr std::array<std::string_view, 2> EMOJI_STICKER_LAYOUT_STORE_PROPERTIES{
    "emojiLayout", "stickerViewMode"};
inline constexpr std::array<std::string_view, 5> LOCAL_VOICE_STATE_STORE_PROPERTIES{
    "selfMute", "selfDeaf", "noiseSuppressionEnabled", "hasUserSetMute", "hasUserSetDeaf"};
// Declared with 22 names, and 22 are listed one per line below. Adding a name means raising the
// count as well.
inline constexpr std::array<std::string_view, 22> VOICE_SETTINGS_STORE_PROPERTIES{
    "inputDeviceId",
    "outputDeviceId",
    "videoDeviceId",
    "inputVolume",
    "outputVolume",
    "echoCancellation",
    "noiseSuppression",
    "autoGainControl",
    "cameraResolution",
    "screenshareResolution",
    "videoFrameRate",
    "backgroundImageId",
    "backgroundImages",
    "showGridView",
    "showMyOwnCamera",
    "showMyOwnScreenShare",
    "showParticipantsCarousel",
    "showVoiceConnectionAvatarStack",
    "showVoiceConnectionIdPrefV2",
    "pauseOwnScreenSharePreviewOnUnfocusPrefV2",
    "disablePictureInPicturePopout",
    "screenShareHardwareAcceleration"};
// Properties of KeybindStore, the other store at version 3.
inline constexpr std::array<std::string_view, 4> KEYBIND_STORE_PROPERTIES{
    "keybinds", "transmitMode", "pushToTalkReleaseDelay", "pushToTalkLatching"};
inline constexpr std::array<std::string_view, 2> PARTICIPANT_VOLUME_STORE_PROPERTIES{"volumes",
                                                                                     "localMutes"};
inline constexpr std::array<std::string_view, 1> STREAM_AUDIO_PREFS_STORE_PROPERTIES{"entries"};
inline constexpr std::array<std::string_view, 3> NEW_DEVICE_MONITORING_STORE_PROPERTIES{
    "knownDeviceIds", "ignoredDeviceIds", "suppressAlerts"};
inline constexpr std::array<std::string_view, 1> INPUT_MONITORING_PROMPTS_STORE_PROPERTIES{
    "hasSeenInputMonitoringCTA"};
inline constexpr std::array<std::string_view, 2> VOICE_PROMPTS_STORE_PROPERTIES{
    "skipHideOwnCameraConfirm", "skipHideOwnScreenShareConfirm"};
// Exactly the same names as the video list on the next line. The two are kept apart only by their
// store keys, "AudioVolumeStore" and "VideoVolumeStore".
inline constexpr std::array<std::string_view, 2> AUDIO_VOLUME_STORE_PROPERTIES{"volume", "isMuted"};
inline constexpr std::array<std::string_view, 2> VIDEO_VOLUME_STORE_PROPERTIES{"volume", "isMuted"};
inline constexpr std::array<std::string_view, 2> THEME_STORE_PROPERTIES{"syncAcrossDevices",
                                                                        "localTheme"};
// The largest list, with 53 names one per line. Its count is the easiest to get out of step when
// names are added or removed.
inline constexpr std::array<std::string_view, 53> ACCESSIBILITY_STORE_PROPERTIES{
    "saturationFactor",
    "alwaysUnderlineLinks",
    "enableTextSelection",
    "showMessageSendButton",
    "showTextareaFocusRing",
    "hideKeyboardHints",
    "escapeExitsKeyboardMode",
    "syncReducedMotionWithSystem",
    "reducedMotionOverride",
    "messageGroupSpacing",
    "messageGutter",
    "fontSize",
    "showUserAvatarsInCompactMode",
    "mobileStickerAnimationOverridden",
    "mobileGifAutoPlayOverridden",
    "mobileAnimateEmojiOverridden",
    "mobileStickerAnimationValue",
    "mobileGifAutoPlayValue",
    "mobileAnimateEmojiValue",
    "autoSendKlipyGifs",
    "showGifButton",
    "showMemesButton",
    "showStickersButton",
    "showEmojiButton",
    "showMediaFavoriteButton",
    "showMediaDownloadButton",
    "showMediaDeleteButton",
    "showSuppressEmbedsButton",
    "showGifIndicator",
    "showAttachmentExpiryIndicator",
    "useBrowserLocaleForTimeFormat",
    "channelTypingIndicatorMode",
    "showSelectedChannelTypingIndicator",
    "showMessageActionBar",
    "showMessageActionBarQuickReactions",
    "showMessageActionBarShiftExpand",
    "showMessageActionBarOnlyMoreButton",
    "showDefaultEmojisInExpressionAutocomplete",
    "showCustomEmojisInExpressionAutocomplete",
    "showStickersInExpressionAutocomplete",
    "showMemesInExpressionAutocomplete",
    "attachmentMediaDimensionSize",
    "embedMediaDimensionSize",
    "voiceChannelJoinRequiresDoubleClick",
    "customThemeCss",
    "showFavorites",
    "zoomLevel",
    "dmMessagePreviewMode",
    "enableTTSCommand",
    "ttsRate",
    "showFadedUnreadOnMutedChannels",
    "showContextMenuShortcuts",
    "hdrDisplayMode"};
inline constexpr std::array<std::string_view, 3> ACCESSIBILITY_OVERRIDE_STORE_PROPERTIES{
    "gifAutoPlayDirty", "animateEmojiDirty", "animateStickersDirty"};
inline constexpr std::array<std::string_view, 2> PRIVACY_PREFERENCES_STORE_PROPERTIES{
    "disableStreamPreviews", "showActiveNow"};
inline constexpr std::array<std::string_view, 2> SPELLCHECK_STORE_PROPERTIES{"enabled",
                                                                             "languages"};
inline constexpr std::array<std::string_view, 1> KEYBOARD_MODE_STORE_PROPERTIES{"introSeen"};
inline constexpr std::array<std::string_view, 1> DEVELOPER_MODE_STORE_PROPERTIES{"manuallyEnabled"};
inline constexpr std::array<std::string_view, 2> DEVELOPER_OPTIONS_STORE_PROPERTIES{
    "debugLogging", "selfHostedModeOverride"};
inline constexpr std::array<std::string_view, 3> NATIVE_WINDOW_STATE_STORE_PROPERTIES{
    "rememberSizeAndPosition", "rememberMaximized", "rememberFullscreen"};
inline constexpr std::array<std::string_view, 5> FAVORITES_STORE_PROPERTIES{
    "channels", "categories", "collapsedCategories", "hideMutedChannels", "isMuted"};
inline constexpr std::array<std::string_view, 1> GUILD_FOLDER_EXPANDED_STORE_PROPERTIES{
    "expandedFolderIds"};
// The constant and its store name below are used exactly as written.
inline constexpr std::array<std::string_view, 2> GUILD_N_S_F_W_AGREE_STORE_PROPERTIES{
    "agreedChannelIds", "agreedGuildIds"};
inline constexpr std::array<std::string_view, 1> GUILD_MEMBER_LAYOUT_STORE_PROPERTIES{
    "memberViewMode"};
inline constexpr std::array<std::string_view, 1> MEMBER_LIST_STORE_PROPERTIES{"isMembersOpen"};
inline constexpr std::array<std::string_view, 2> PERMISSION_LAYOUT_STORE_PROPERTIES{"layoutMode",
                                                                                    "gridMode"};
inline constexpr std::array<std::string_view, 1> INBOX_STORE_PROPERTIES{"selectedTab"};
inline constexpr std::array<std::string_view, 1> SEARCH_HISTORY_STORE_PROPERTIES{
    "entriesByChannel"};
inline constexpr std::array<std::string_view, 1> UNREAD_CHANNELS_STORE_PROPERTIES{
    "collapsedChannelIds"};
inline constexpr std::array<std::string_view, 1> TEXTUAL_PREVIEW_STORE_PROPERTIES{"wrapText"};
inline constexpr std::array<std::string_view, 2> LOCATION_STORE_PROPERTIES{"lastLocation",
                                                                           "lastMobileLayoutState"};
inline constexpr std::array<std::string_view, 2> MOBILE_LAYOUT_STORE_PROPERTIES{"navExpanded",
                                                                                "chatExpanded"};
// Nine names set three to a line; the declared 9 counts names, not lines.
inline constexpr std::array<std::string_view, 9> NAGBAR_STORE_PROPERTIES{
    "iosInstallDismissed",          "pwaInstallDismissed",      "pushNotificationDismissed",
    "desktopNotificationDismissed", "desktopDownloadDismissed", "mobileDownloadDismissed",
    "pendingBulkDeletionDismissed", "invitesDisabledDismissed", "guildMembershipCtaDismissed"};
}  // namespace detail

// Store names are compared exactly by `findPersistedStore`. For example, "soundstore" finds
// nothing, while "SoundStore" finds its row.
inline constexpr std::string_view RUNTIME_CONFIG = "runtimeConfig";
inline constexpr std::string_view LIMIT_OVERRIDE_STORE = "LimitOverrideStore";
inline constexpr std::string_view SUDO_PROMPT_STORE = "SudoPromptStore";
inline constexpr std::string_view SELECTED_CHANNEL_STORE = "SelectedChannelStore";
inline constexpr std::string_view SELECTED_GUILD_STORE = "SelectedGuildStore";
inline constexpr std::string_view NOTIFICATION_STORE = "NotificationStore";
inline constexpr std::string_view SOUND_STORE = "SoundStore";
inline constexpr std::string_view RECENT_MENTIONS_STORE = "RecentMentionsStore";
inline constexpr std::string_view DRAFT_STORE = "DraftStore";
inline constexpr std::string_view SLOWMODE_STORE = "SlowmodeStore";
inline constexpr std::string_view EMOJI_STORE = "EmojiStore";
inline constexpr std::string_view EMOJI_PICKER_STORE = "EmojiPickerStore";
inline constexpr std::string_view STICKER_PICKER_STORE = "StickerPickerStore";
inline constexpr std::string_view MEMES_PICKER_STORE = "MemesPickerStore";
inline constexpr std::string_view EMOJI_STICKER_LAYOUT_STORE = "EmojiStickerLayoutStore";
inline constexpr std::string_view LOCAL_VOICE_STATE_STORE = "LocalVoiceStateStore";
inline constexpr std::string_view VOICE_SETTINGS_STORE = "VoiceSettingsStore";
inline constexpr std::string_view KEYBIND_STORE = "KeybindStore";
inline constexpr std::string_view PARTICIPANT_VOLUME_STORE = "ParticipantVolumeStore";
inline constexpr std::string_view STREAM_AUDIO_PREFS_STORE = "StreamAudioPrefsStore";
inline constexpr std::string_view NEW_DEVICE_MONITORING_STORE = "NewDeviceMonitoringStore";
inline constexpr std::string_view INPUT_MONITORING_PROMPTS_STORE = "InputMonitoringPromptsStore";
inline constexpr std::string_view VOICE_PROMPTS_STORE = "VoicePromptsStore";
inline constexpr std::string_view AUDIO_VOLUME_STORE = "AudioVolumeStore";
inline constexpr std::string_view VIDEO_VOLUME_STORE = "VideoVolumeStore";
inline constexpr std::string_view THEME_STORE = "ThemeStore";
inline constexpr std::string_view ACCESSIBILITY_STORE = "AccessibilityStore";
inline constexpr std::string_view ACCESSIBILITY_OVERRIDE_STORE = "AccessibilityOverrideStore";
inline constexpr std::string_view PRIVACY_PREFERENCES_STORE = "PrivacyPreferencesStore";
inline constexpr std::string_view SPELLCHECK_STORE = "SpellcheckStore";
inline constexpr std::string_view KEYBOARD_MODE_STORE = "KeyboardModeStore";
inline constexpr std::string_view DEVELOPER_MODE_STORE = "DeveloperModeStore";
inline constexpr std::string_view DEVELOPER_OPTIONS_STORE = "DeveloperOptionsStore";
inline constexpr std::string_view NATIVE_WINDOW_STATE_STORE = "NativeWindowStateStore";
inline constexpr std::string_view FAVORITES_STORE = "FavoritesStore";
inline constexpr std::string_view GUILD_FOLDER_EXPANDED_STORE = "GuildFolderExpandedStore";
inline constexpr std::string_view GUILD_N_S_F_W_AGREE_STORE = "GuildNSFWAgreeStore";
inline constexpr std::string_view GUILD_MEMBER_LAYOUT_STORE = "GuildMemberLayoutStore";
inline constexpr std::string_view MEMBER_LIST_STORE = "MemberListStore";
inline constexpr std::string_view PERMISSION_LAYOUT_STORE = "PermissionLayoutStore";
inline constexpr std::string_view INBOX_STORE = "InboxStore";
inline constexpr std::string_view SEARCH_HISTORY_STORE = "SearchHistoryStore";
inline constexpr std::string_view UNREAD_CHANNELS_STORE = "UnreadChannelsStore";
inline constexpr std::string_view TEXTUAL_PREVIEW_STORE = "TextualPreviewStore";
inline constexpr std::string_view LOCATION_STORE = "LocationStore";
inline constexpr std::string_view MOBILE_LAYOUT_STORE = "MobileLayoutStore";
inline constexpr std::string_view NAGBAR_STORE = "NagbarStore";

// The 47 must equal the number of rows listed. The only row with an empty property span is the
// first one, RUNTIME_CONFIG. Because lookup takes the first match, a duplicated key would hide
// every later row with that key.
inline constexpr std::array<PersistedStoreSpec, 47> PERSISTED_STORES{{
    {RUNTIME_CONFIG, 1, {}},
    {LIMIT_OVERRIDE_STORE, 1, detail::LIMIT_OVERRIDE_STORE_PROPERTIES},
    {SUDO_PROMPT_STORE, 1, detail::SUDO_PROMPT_STORE_PROPERTIES},
    {SELECTED_CHANNEL_STORE, 1, detail::SELECTED_CHANNEL_STORE_PROPERTIES},
    {SELECTED_GUILD_STORE, 1, detail::SELECTED_GUILD_STORE_PROPERTIES},
    {NOTIFICATION_STORE, 1, detail::NOTIFICATION_STORE_PROPERTIES},
    {SOUND_STORE, 3, detail::SOUND_STORE_PROPERTIES},
    {RECENT_MENTIONS_STORE, 1, detail::RECENT_MENTIONS_STORE_PROPERTIES},
    {DRAFT_STORE, 1, detail::DRAFT_STORE_PROPERTIES},
    {SLOWMODE_STORE, 1, detail::SLOWMODE_STORE_PROPERTIES},
    {EMOJI_STORE, 1, detail::EMOJI_STORE_PROPERTIES},
    {EMOJI_PICKER_STORE, 1, detail::EMOJI_PICKER_STORE_PROPERTIES},
    {STICKER_PICKER_STORE, 1, detail::STICKER_PICKER_STORE_PROPERTIES},
    {MEMES_PICKER_STORE, 1, detail::MEMES_PICKER_STORE_PROPERTIES},
    {EMOJI_STICKER_LAYOUT_STORE, 1, detail::EMOJI_STICKER_LAYOUT_STORE_PROPERTIES},
    {LOCAL_VOICE_STATE_STORE, 1, detail::LOCAL_VOICE_STATE_STORE_PROPERTIES},
    {VOICE_SETTINGS_STORE, 1, detail::VOICE_SETTINGS_STORE_PROPERTIES},
    {KEYBIND_STORE, 3, detail::KEYBIND_STORE_PROPERTIES},
    {PARTICIPANT_VOLUME_STORE, 1, detail::PARTICIPANT_VOLUME_STORE_PROPERTIES},
    {STREAM_AUDIO_PREFS_STORE, 1, detail::STREAM_AUDIO_PREFS_STORE_PROPERTIES},
    {NEW_DEVICE_MONITORING_STORE, 1, detail::NEW_DEVICE_MONITORING_STORE_PROPERTIES},
    {INPUT_MONITORING_PROMPTS_STORE, 1, detail::INPUT_MONITORING_PROMPTS_STORE_PROPERTIES},
    {VOICE_PROMPTS_STORE, 1, detail::VOICE_PROMPTS_STORE_PROPERTIES},
    {AUDIO_VOLUME_STORE, 1, detail::AUDIO_VOLUME_STORE_PROPERTIES},
    {VIDEO_VOLUME_STORE, 1, detail::VIDEO_VOLUME_STORE_PROPERTIES},
    {THEME_STORE, 1, detail::THEME_STORE_PROPERTIES},
    {ACCESSIBILITY_STORE, 1, detail::ACCESSIBILITY_STORE_PROPERTIES},
    {ACCESSIBILITY_OVERRIDE_STORE, 1, detail::ACCESSIBILITY_OVERRIDE_STORE_PROPERTIES},
    {PRIVACY_PREFERENCES_STORE, 1, detail::PRIVACY_PREFERENCES_STORE_PROPERTIES},
    {SPELLCHECK_STORE, 1, detail::SPELLCHECK_STORE_PROPERTIES},
    {KEYBOARD_MODE_STORE, 1, detail::KEYBOARD_MODE_STORE_PROPERTIES},
    {DEVELOPER_MODE_STORE, 1, detail::DEVELOPER_MODE_STORE_PROPERTIES},
    {DEVELOPER_OPTIONS_STORE, 1, detail::DEVELOPER_OPTIONS_STORE_PROPERTIES},
    {NATIVE_WINDOW_STATE_STORE, 1, detail::NATIVE_WINDOW_STATE_STORE_PROPERTIES},
    {FAVORITES_STORE, 1, detail::FAVORITES_STORE_PROPERTIES},
    {GUILD_FOLDER_EXPANDED_STORE, 1, detail::GUILD_FOLDER_EXPANDED_STORE_PROPERTIES},
    {GUILD_N_S_F_W_AGREE_STORE, 1, detail::GUILD_N_S_F_W_AGREE_STORE_PROPERTIES},
    {GUILD_MEMBER_LAYOUT_STORE, 1, detail::GUILD_MEMBER_LAYOUT_STORE_PROPERTIES},
    {MEMBER_LIST_STORE, 1, detail::MEMBER_LIST_STORE_PROPERTIES},
    {PERMISSION_LAYOUT_STORE, 1, detail::PERMISSION_LAYOUT_STORE_PROPERTIES},
    {INBOX_STORE, 1, detail::INBOX_STORE_PROPERTIES},
    {SEARCH_HISTORY_STORE, 1, detail::SEARCH_HISTORY_STORE_PROPERTIES},
    {UNREAD_CHANNELS_STORE, 1, detail::UNREAD_CHANNELS_STORE_PROPERTIES},
    {TEXTUAL_PREVIEW_STORE, 1, detail::TEXTUAL_PREVIEW_STORE_PROPERTIES},
    {LOCATION_STORE, 1, detail::LOCATION_STORE_PROPERTIES},
    {MOBILE_LAYOUT_STORE, 1, detail::MOBILE_LAYOUT_STORE_PROPERTIES},
    {NAGBAR_STORE, 1, detail::NAGBAR_STORE_PROPERTIES},
}};

// The saved-store entry for a key; nullopt for keys that are not persisted stores.
constexpr std::optional<PersistedStoreSpec> findPersistedStore(std::string_view key) {
  // A scan over all 47 rows that returns the first exact match. For example, "SoundStore" yields
  // version 3 with the one property "settings", while "token" yields nullopt because plain keys
  // have no row.
  for (const auto& spec : PERSISTED_STORES) {
    if (spec.key == key) return spec;
  }
  return std::nullopt;
}

// Checks the one-entry SEALED_KEYS list: "token" returns true, and "userId" or any store name
// returns false.
constexpr bool isSealedKey(std::string_view key) {
  for (const auto sealed : SEALED_KEYS) {
    if (sealed == key) return true;
  }
  return false;
}

}  // namespace nerix::StorageKeys
