; ZorvexC's Windows installer: one file that installs the game for the
; player alone, with no administrator rights, under
; %LOCALAPPDATA%\Programs\ZorvexC (the base folder as build-windows\bin lays
; it out), a Start menu entry, and an uninstaller in the user's Apps list.
;
; Built by the Windows build's target zc_windows_installer
; (bash tools/windows-installer.sh), which passes:
;   VERSION       the program's version, X.Y.Z
;   BASE_DIR      the base folder to install (build-windows/bin)
;   VERSION_FILE  the base folder's version file (packaging/version)
;   ICON          the programs' icon (.ico)
;   OUT_FILE      the installer to write
;
; Command line, besides NSIS's own /S (silent) and /D=<folder>:
;   Uninstall.exe /S /REMOVEPROFILE   also removes the player's name, area
;                                     and sound settings
; The pages are NSIS's Modern UI 2: plain Windows dialogs and controls,
; which screen readers read, in English or Japanese after Windows' own
; display language.

Unicode true
; A 64-bit installer for the 64-bit programs: it sees the 64-bit registry
; and folders without WOW64's redirection.
Target amd64-unicode
ManifestSupportedOS all
ManifestDPIAware true

!ifndef VERSION | BASE_DIR | VERSION_FILE | ICON | OUT_FILE
  !error "pass -DVERSION=X.Y.Z -DBASE_DIR=... -DVERSION_FILE=... -DICON=... -DOUT_FILE=..."
!endif

!define APP_NAME "ZorvexC"
!define PUBLISHER "wexco"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APP_NAME}"
; Where the game keeps the player's profile (platform/windows): the
; registry key, and the folder under %APPDATA% it may write beside it.
!define PROFILE_KEY "Software\${PUBLISHER}\${APP_NAME}"
!define PUBLISHER_KEY "Software\${PUBLISHER}"

Name "${APP_NAME} ${VERSION}"
OutFile "${OUT_FILE}"
; Everything goes to the player's own folders and registry hive.
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\${APP_NAME}"
; A second install over the first goes where the first went.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
SetCompressor /SOLID lzma
BrandingText "${APP_NAME} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "${APP_NAME}"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "LegalCopyright" "Copyright ${PUBLISHER}"
VIAddVersionKey /LANG=0 "FileDescription" "${APP_NAME} installer"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"

!include MUI2.nsh
!include nsDialogs.nsh
!include LogicLib.nsh
!include FileFunc.nsh

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_UNABORTWARNING

!define MUI_WELCOMEPAGE_TEXT "$(WelcomeText)"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\ZorvexC.exe"
!define MUI_FINISHPAGE_RUN_TEXT "$(RunText)"
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
UninstPage custom un.ProfilePageShow un.ProfilePageLeave
!insertmacro MUI_UNPAGE_INSTFILES

; The first is the fallback; otherwise Windows' display language decides.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "Japanese"

LangString WelcomeText ${LANG_ENGLISH} "This installs ZorvexC ${VERSION}, the shooting game played by ear, for you alone: no administrator rights are needed.$\r$\n$\r$\nThe game goes into a folder of your own (next page), gets an entry in the Start menu, and can be removed again under Settings, Apps.$\r$\n$\r$\nClick Next to continue."
LangString WelcomeText ${LANG_JAPANESE} "耳で遊ぶシューティングゲーム ZorvexC ${VERSION} を、あなたのアカウントだけにインストールします。管理者の権限は要りません。$\r$\n$\r$\nゲームはあなた専用のフォルダー（次のページで選べます）に入り、スタートメニューに項目ができます。削除は「設定」の「アプリ」からできます。$\r$\n$\r$\n続けるには［次へ］をクリックしてください。"
LangString RunText ${LANG_ENGLISH} "Start ZorvexC now"
LangString RunText ${LANG_JAPANESE} "ZorvexC を今すぐ起動する"
LangString ProfileTitle ${LANG_ENGLISH} "Your profile"
LangString ProfileTitle ${LANG_JAPANESE} "プロフィール"
LangString ProfileSubtitle ${LANG_ENGLISH} "Choose whether to keep your name, area and sound settings."
LangString ProfileSubtitle ${LANG_JAPANESE} "名前・地域・サウンド設定を残すかどうかを選びます。"
LangString ProfileText ${LANG_ENGLISH} "The game is removed. Your name and area for the score list and your sound settings are kept for a later install, unless you tick the box below."
LangString ProfileText ${LANG_JAPANESE} "ゲームは削除されます。スコア登録の名前と地域、サウンド設定は、下のチェックボックスをオンにしない限り、次にインストールするときのために残ります。"
LangString ProfileCheck ${LANG_ENGLISH} "Also remove my name, area and sound settings"
LangString ProfileCheck ${LANG_JAPANESE} "名前・地域・サウンド設定も削除する"

Section "-Program"
  SetOutPath "$INSTDIR"
  File "${BASE_DIR}\ZorvexC.exe"
  File "${BASE_DIR}\HopperHttp.exe"
  File "${BASE_DIR}\OpenAL32.dll"
  File "${VERSION_FILE}"
  File /r "${BASE_DIR}\sound"
  File /r "${BASE_DIR}\image"
  File /r "${BASE_DIR}\locale"
  File /r "${BASE_DIR}\licenses"

  WriteUninstaller "$INSTDIR\Uninstall.exe"

  ; The per-user Start menu (the shell folders are the current user's).
  CreateShortcut "$SMPROGRAMS\${APP_NAME}.lnk" "$INSTDIR\ZorvexC.exe" "" "$INSTDIR\ZorvexC.exe" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${APP_NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$\"$INSTDIR\ZorvexC.exe$\",0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" "$\"$INSTDIR\Uninstall.exe$\""
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" "$\"$INSTDIR\Uninstall.exe$\" /S"
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ; In KB, as the Apps list shows it.
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Var RemoveProfile
Var ProfileCheckbox

Function un.onInit
  StrCpy $RemoveProfile 0
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/REMOVEPROFILE" $1
  ${IfNot} ${Errors}
    StrCpy $RemoveProfile 1
  ${EndIf}
FunctionEnd

Function un.ProfilePageShow
  !insertmacro MUI_HEADER_TEXT "$(ProfileTitle)" "$(ProfileSubtitle)"
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateLabel} 0 0 100% 36u "$(ProfileText)"
  Pop $0
  ${NSD_CreateCheckbox} 0 44u 100% 12u "$(ProfileCheck)"
  Pop $ProfileCheckbox
  ${If} $RemoveProfile == 1
    ${NSD_Check} $ProfileCheckbox
  ${EndIf}
  nsDialogs::Show
FunctionEnd

Function un.ProfilePageLeave
  ${NSD_GetState} $ProfileCheckbox $0
  ${If} $0 == ${BST_CHECKED}
    StrCpy $RemoveProfile 1
  ${Else}
    StrCpy $RemoveProfile 0
  ${EndIf}
FunctionEnd

Section "Uninstall"
  ; Only what the installer put there, and what the launcher fetches into
  ; the base folder: the folder may have been one the player chose, with
  ; other files in it.
  Delete "$INSTDIR\ZorvexC.exe"
  Delete "$INSTDIR\HopperHttp.exe"
  Delete "$INSTDIR\OpenAL32.dll"
  Delete "$INSTDIR\version"
  Delete "$INSTDIR\Refitter.exe"
  Delete "$INSTDIR\Refitter.exe.part*"
  RMDir /r "$INSTDIR\sound"
  RMDir /r "$INSTDIR\image"
  RMDir /r "$INSTDIR\locale"
  RMDir /r "$INSTDIR\licenses"
  Delete "$INSTDIR\Uninstall.exe"
  ; Left in place if anything else is in it.
  RMDir "$INSTDIR"

  Delete "$SMPROGRAMS\${APP_NAME}.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"

  ${If} $RemoveProfile == 1
    DeleteRegKey HKCU "${PROFILE_KEY}"
    DeleteRegKey /ifempty HKCU "${PUBLISHER_KEY}"
    RMDir /r "$APPDATA\${PUBLISHER}\${APP_NAME}"
    RMDir "$APPDATA\${PUBLISHER}"
  ${EndIf}
SectionEnd
