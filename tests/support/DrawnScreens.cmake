# Screenshots drawn with known text: for the recognition tests and for the
# recognition benchmark, which a release tree builds without the tests.
if(NOT TARGET brisolt_drawnscreens)
    set(drawn_screens_dir ${CMAKE_CURRENT_LIST_DIR})
    add_library(brisolt_drawnscreens STATIC
        ${drawn_screens_dir}/DrawnScreens.h ${drawn_screens_dir}/DrawnScreens.cpp
        ${drawn_screens_dir}/ScreenCanvas.h ${drawn_screens_dir}/ScreenCanvas.cpp
        ${drawn_screens_dir}/ScreenContent.h ${drawn_screens_dir}/ScreenContent.cpp
        ${drawn_screens_dir}/ScreenKinds.h ${drawn_screens_dir}/ScreenChrome.cpp ${drawn_screens_dir}/ScreenOffice.cpp ${drawn_screens_dir}/ScreenApps.cpp
        ${drawn_screens_dir}/RecognitionScore.h ${drawn_screens_dir}/RecognitionScore.cpp
    )
    target_include_directories(brisolt_drawnscreens PUBLIC ${drawn_screens_dir})
    target_link_libraries(brisolt_drawnscreens PUBLIC Qt6::Gui)
endif()
