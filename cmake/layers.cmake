# The native layers, bottom up, and what each feature uses: read by the build
# (each feature library links the features listed with it) and by
# check_layers.cmake (an include that these lists do not allow fails the build).
#
# A folder under src/ sees its own layer and the layers below it. The
# features, each a folder under src/features/, see only the features they are
# listed with, so that no two of them depend on each other.

set(LAYERS support platform services features commands app)

# Each feature with the features it uses.
set(FEATURE_core_json_files "")
set(FEATURE_core_updates required_files install_files core_json_files)
set(FEATURE_files_from_zip "")
set(FEATURE_firmware "")
set(FEATURE_install_files turbo_downloads required_files)
set(FEATURE_install_zip core_json_files)
set(FEATURE_instance_packager "")
set(FEATURE_mister_saves_sync "")
set(FEATURE_news_feed "")
set(FEATURE_palettes "")
set(FEATURE_platforms "")
set(FEATURE_plugins "")
set(FEATURE_required_files core_json_files root_files)
set(FEATURE_root_files files_from_zip)
set(FEATURE_save_sync_session mister_saves_sync)
set(FEATURE_saves_zip "")
set(FEATURE_turbo_downloads "")
set(FEATURES core_json_files core_updates files_from_zip firmware install_files install_zip
  instance_packager mister_saves_sync news_feed palettes platforms plugins required_files root_files
  save_sync_session saves_zip turbo_downloads)

# Headers of the window system and the libraries below it. The platform layer
# alone includes them; the plug-in host runs JavaScriptCore, without any window.
set(WINDOW_HEADERS "gtk/|gdk/|gdk-pixbuf/|gdkx\\.h|webkit2/|webkit/|glib|gio/|gobject/|gmodule|libsecret/|cairo|pango/|atk/|harfbuzz/|hb\\.h|hb-|libsoup/|JavaScriptCore/|jsc/")
set(JAVASCRIPT_HEADERS "JavaScriptCore/|jsc/")
# Layers that see the application only through services/app_context.h:
# neither the object that owns the windows nor a header that brings in a
# window-system header.
set(WINDOWLESS_LAYERS services features)
set(WINDOW_OWNERS platform/application.h)
