// JavaScript helpers that SDL's audio code calls by name without declaring them; a C
// reference to vireo_js_helpers (web_main.cpp) pulls them into the build.
mergeInto(LibraryManager.library, {
  vireo_js_helpers__deps: ['$autoResumeAudioContext', '$dynCall'],
  vireo_js_helpers: function() {}
});
