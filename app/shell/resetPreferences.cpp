#include "shell/resetPreferences.h"

#include "core/log.h"
#include "engine.h"

namespace vireo {

void resetPreferences::awake() {
    if (!resetLocalSaves) return;
    PreferencesStore* store = Engine::current().preferences();
    if (!store) return;
    store->deleteAll();
    store->flush();
    log("resetPreferences: every saved preference deleted");
}

}  // namespace vireo
