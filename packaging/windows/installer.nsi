; The per-user installer of the launcher, made by scripts/package-windows with Debian's makensis:
;   makensis -DVERSION=1.0.74 -DSTAGE=<installed layout> -DOUTFILE=<setup.exe> installer.nsi
; STAGE also holds uninstall-files.nsh, the list of the layout's files and folders, so that the
; uninstaller removes exactly what the installer put there.
Unicode true
; Debian's makensis makes 32-bit installers unless told otherwise, and the launcher is 64-bit.
Target amd64-unicode
SetCompressor /SOLID lzma

!include MUI2.nsh

!define PRODUCT "Зувек Лаунчер"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\ZuvekLauncher"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
; Everything lies below the user's own folder: no administrator, and the launcher can update
; itself and keep its games in its working folder.
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\Zuvek Launcher"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1049 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1049 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1049 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1049 "FileDescription" "Установка: ${PRODUCT}"
VIAddVersionKey /LANG=1049 "CompanyName" "Zuvek"
VIAddVersionKey /LANG=1049 "LegalCopyright" "Zuvek"

!define MUI_ICON "${__FILEDIR__}\zuvek-launcher.ico"
!define MUI_UNICON "${__FILEDIR__}\zuvek-launcher.ico"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "Запустить ${PRODUCT}"
!define MUI_FINISHPAGE_RUN_FUNCTION StartLauncher
; Nothing is ticked: without a tick the games stay.
!define MUI_COMPONENTSPAGE_NODESC

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "Russian"

Section "-${PRODUCT}"
    ; A build installed before goes first, by its own list, so that no file of it stays behind;
    ; its uninstaller, silent, keeps library\ and cache\.
    IfFileExists "$INSTDIR\uninstall.exe" 0 +2
        ExecWait '"$INSTDIR\uninstall.exe" /S _?=$INSTDIR'
    SetOutPath "$INSTDIR"
    File /r "${STAGE}\layout\*"
    WriteUninstaller "$INSTDIR\uninstall.exe"

    ; The shortcut starts the launcher in its own folder, where library\ and cache\ belong.
    SetOutPath "$INSTDIR"
    CreateShortCut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\zuvek-launcher.exe" "" \
        "$INSTDIR\zuvek-launcher.exe" 0

    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Zuvek"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\zuvek-launcher.exe"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
SectionEnd

Function StartLauncher
    SetOutPath "$INSTDIR"
    Exec '"$INSTDIR\zuvek-launcher.exe"'
FunctionEnd

Section "-un.${PRODUCT}"
    !include "${STAGE}\uninstall-files.nsh"
    ; What the launcher itself leaves beside its program during a self-update.
    Delete "$INSTDIR\update.zip"
    Delete "$INSTDIR\zuvek-launcher.exe.old"
    Delete "$INSTDIR\uninstall.exe"
    Delete "$SMPROGRAMS\${PRODUCT}.lnk"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd

; Installed games and pictures are the user's: they go only when asked for.
Section /o "un.Удалить установленные игры"
    RMDir /r "$INSTDIR\library"
    RMDir /r "$INSTDIR\cache"
SectionEnd

Section "-un.folder"
    ; Only an empty folder goes: whatever else the user keeps there stays.
    RMDir "$INSTDIR"
SectionEnd
