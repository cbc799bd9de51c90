# The message list, its text dialog, the about window and the tray icon.
# Included from app/CMakeLists.txt; a second include is a no-op.
include_guard(GLOBAL)

if(SORREL_WITH_QT AND NOT SORREL_FUZZ)
  add_library(sorrel_app_dialogs STATIC
    ${CMAKE_CURRENT_LIST_DIR}/about_window.cpp
    ${CMAKE_CURRENT_LIST_DIR}/list_item_text.cpp
    ${CMAKE_CURRENT_LIST_DIR}/message_list.cpp
    ${CMAKE_CURRENT_LIST_DIR}/text_dialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tray_icon.cpp)
  set_target_properties(sorrel_app_dialogs PROPERTIES AUTOMOC ON)
  target_link_libraries(sorrel_app_dialogs PUBLIC sorrel_context sorrel_store Qt6::Widgets)
  # Object files of their own, so the image reaches every program that
  # links the library without an explicit resource initialisation.
  qt_add_resources(sorrel_app_dialogs sorrel_app_images
    PREFIX /sorrel
    BASE ${CMAKE_CURRENT_LIST_DIR}/../resources
    FILES ${CMAKE_CURRENT_LIST_DIR}/../resources/list_item.png)
endif()
