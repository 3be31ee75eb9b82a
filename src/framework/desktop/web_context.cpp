#include "framework/desktop/web_context.h"

#include "framework/web_data.h"

namespace tovi::framework::desktop {

std::expected<WebKitWebContext*, std::string> make_web_context(PathResolver const& paths)
{
    auto data_dir = web_data_dir(paths);
    auto cache_dir = web_cache_dir(paths);
    if (!data_dir || !cache_dir)
        return std::unexpected(std::string("unknown path"));
    // Every folder the engine keeps website data in is named, each where the engine puts
    // it below the two base folders (the media keys, storage and device-id salts have no
    // folder of their own and live below the base data folder), so that nothing depends
    // on the engine's own choice of a default, automation included.
    auto const data = [&](char const* folder) { return (*data_dir / folder).string(); };
    auto const local_storage = data("localstorage");
    auto const indexeddb = data("databases/indexeddb");
    auto const websql = data("databases");
    auto const itp = data("itp");
    auto const service_workers = data("serviceworkers");
    auto const application_cache = (*cache_dir / "applications").string();
    auto const dom_cache = (*cache_dir / "CacheStorage").string();
    WebKitWebsiteDataManager* data_manager = WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(
        WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data_dir->c_str(), "base-cache-directory",
        cache_dir->c_str(), "local-storage-directory", local_storage.c_str(), "indexeddb-directory",
        indexeddb.c_str(), "websql-directory", websql.c_str(), "itp-directory", itp.c_str(),
        "service-worker-registrations-directory", service_workers.c_str(), "disk-cache-directory",
        cache_dir->c_str(), "hsts-cache-directory", cache_dir->c_str(), "offline-application-cache-directory",
        application_cache.c_str(), "dom-cache-directory", dom_cache.c_str(), nullptr));
    auto* web_context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data_manager,
                                                        "local-storage-directory", local_storage.c_str(), nullptr));
    g_object_unref(data_manager);
    webkit_web_context_set_cache_model(web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    return web_context;
}

}
