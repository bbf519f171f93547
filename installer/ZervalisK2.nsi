; ZervalisK2-setup.exe: installs the ${ZK2_PRODUCT_NAME} telephony service provider.
;
; Puts ZervalisK2.tsp where each process that loads it looks, the system
; folder: on 64-bit Windows the 64-bit build into the real System32 for the
; telephony service and 64-bit applications (file-system redirection off, or
; a 32-bit installer would land in SysWOW64), and the 32-bit build into
; SysWOW64 for 32-bit applications, which load the provider into their own
; process to show its configuration dialog; on 32-bit Windows the 32-bit
; build into System32.
; Then zk2-register of the same bitness adds the provider to TAPI, which shows
; the provider's configuration dialog; a silent installation (/S) cancels the
; dialog and keeps the configuration found in the registry. The uninstaller
; removes the provider from TAPI (which deletes its configuration) and then
; both files.
;
; The program folder holds zk2-register, which runs elevated: a folder that
; is not below Program Files or Windows is one that users can usually write
; (a new folder below C:\ is), and the installer warns about it.
;
; Exit codes (silent mode), added together: 0 done; 2 TAPI refused to add or
; remove the provider (the files are in place or removed all the same; add or
; remove it by hand in "Phone and Modem" -> Advanced, or retry with
; zk2-register.exe add ZervalisK2.tsp --quiet); 4 installed, but into a
; program folder that users may be able to write. A refusal also shows in
; the window's header: the installation ends as incomplete, not "Completed".
;
; makensis -DZK2_OUTFILE=... -DZK2_VERSION=1.1.300.0 -DZK2_PRODUCT_NAME=... -DZK2_TSP64=... -DZK2_REGISTER64=...
;          -DZK2_TSP32=... -DZK2_REGISTER32=... [-DZK2_AMD64_STUB] ZervalisK2.nsi
; ZK2_AMD64_STUB builds the same installer as a 64-bit program (for testing
; on a 64-bit-only Wine); the one to ship runs on both kinds of Windows.

Unicode true
!ifdef ZK2_AMD64_STUB
Target amd64-unicode
; A 64-bit program always runs on 64-bit Windows: the 32-bit branches are
; left unused.
!pragma warning disable 6012
!endif

!include LogicLib.nsh
!include x64.nsh

!define PRODUCT "${ZK2_PRODUCT_NAME} telephony service provider"
!define PROVIDER_FILE "ZervalisK2.tsp"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\ZervalisK2"
; The provider's source in the Application event log; its messages and
; categories are in the provider's message table.
!define EVENTLOG_KEY "SYSTEM\CurrentControlSet\Services\EventLog\Application\ZervalisK2"

Name "${PRODUCT}"
OutFile "${ZK2_OUTFILE}"
RequestExecutionLevel admin
ShowInstDetails show
ShowUninstDetails show
SetCompressor /SOLID lzma

VIProductVersion "${ZK2_VERSION}"
VIAddVersionKey /LANG=1033 "ProductName" "${ZK2_PRODUCT_NAME}"
VIAddVersionKey /LANG=1033 "CompanyName" "Zervalis"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${ZK2_VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${ZK2_VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Zervalis"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; The program folder holds zk2-register and the uninstaller: the 64-bit
; Program Files on 64-bit Windows, unless /D=<folder> names another.
Function .onInit
  ${If} ${RunningX64}
    SetRegView 64
  ${EndIf}
  ${If} $INSTDIR == ""
    ${If} ${RunningX64}
      StrCpy $INSTDIR "$PROGRAMFILES64\${ZK2_PRODUCT_NAME}"
    ${Else}
      StrCpy $INSTDIR "$PROGRAMFILES\${ZK2_PRODUCT_NAME}"
    ${EndIf}
  ${EndIf}
FunctionEnd

Function un.onInit
  ${If} ${RunningX64}
    SetRegView 64
  ${EndIf}
FunctionEnd

; A provider that the telephony service has loaded cannot be overwritten, but
; it can be renamed: the new file takes its place, the service keeps the old
; one until it ends, and the old one is deleted now or at the next restart.
; The one an earlier update renamed may still be loaded too: it is deleted at
; the next restart, and the current one is renamed to a name of its own.
!macro ZK2_MOVE_LOADED_PROVIDER DIR
  Delete /REBOOTOK "${DIR}\${PROVIDER_FILE}.old"
  Delete "${DIR}\${PROVIDER_FILE}"
  ${If} ${FileExists} "${DIR}\${PROVIDER_FILE}"
    StrCpy $R0 "${DIR}\${PROVIDER_FILE}.old"
    ${If} ${FileExists} $R0
      GetTempFileName $R0 "${DIR}"
      Delete $R0
    ${EndIf}
    Rename "${DIR}\${PROVIDER_FILE}" $R0
    Delete /REBOOTOK $R0
  ${EndIf}
!macroend

; $R1 = 1 when $INSTDIR lies below the folder $R2 (letters compared without
; regard to case, as StrCmp does).
Function ZK2_IsBelow
  StrLen $R3 $R2
  StrCpy $R4 $INSTDIR $R3
  StrCpy $R5 $INSTDIR 1 $R3
  StrCpy $R1 0
  ${If} $R4 == $R2
  ${AndIf} $R5 == "\"
    StrCpy $R1 1
  ${EndIf}
FunctionEnd

; Warns when the program folder is not below Program Files or Windows: users
; can usually write there, and could replace what runs elevated from it.
Function ZK2_CheckProgramFolder
  StrCpy $R2 $PROGRAMFILES
  Call ZK2_IsBelow
  ${If} $R1 == 0
    StrCpy $R2 $PROGRAMFILES64
    Call ZK2_IsBelow
  ${EndIf}
  ${If} $R1 == 0
    StrCpy $R2 $WINDIR
    Call ZK2_IsBelow
  ${EndIf}
  ${If} $R1 == 0
    DetailPrint "Warning: $INSTDIR is not below Program Files; users may be able to write there"
    MessageBox MB_OK|MB_ICONEXCLAMATION "The program folder $INSTDIR is not below Program Files.$\r$\n$\r$\nUsers may be able to write there and replace the helper that the installer runs as an administrator. Install into Program Files, or make sure only administrators can write to this folder." /SD IDOK
    IntOp $R9 $R9 | 4
  ${EndIf}
FunctionEnd

; An installation in another program folder (/D names another, or the
; default changed) leaves no orphan behind: the old folder's helper and
; uninstaller go, and the folder with them when it is empty then.
Function ZK2_RemoveOldProgramFolder
  ReadRegStr $R7 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $R7 != ""
  ${AndIf} $R7 != $INSTDIR
    DetailPrint "Removing the earlier installation in $R7"
    Delete "$R7\zk2-register.exe"
    Delete "$R7\uninstall.exe"
    RMDir "$R7"
  ${EndIf}
FunctionEnd

Section "Provider"
  StrCpy $R9 0
  Call ZK2_CheckProgramFolder
  Call ZK2_RemoveOldProgramFolder
  SetOutPath "$INSTDIR"
  SetOverwrite on
  ${If} ${RunningX64}
    File "/oname=zk2-register.exe" "${ZK2_REGISTER64}"
    ; With redirection off both folders are named as they are, whatever the
    ; installer's own bitness.
    ${DisableX64FSRedirection}
    !insertmacro ZK2_MOVE_LOADED_PROVIDER "$WINDIR\System32"
    SetOutPath "$WINDIR\System32"
    File "/oname=${PROVIDER_FILE}" "${ZK2_TSP64}"
    !insertmacro ZK2_MOVE_LOADED_PROVIDER "$WINDIR\SysWOW64"
    SetOutPath "$WINDIR\SysWOW64"
    File "/oname=${PROVIDER_FILE}" "${ZK2_TSP32}"
    ${EnableX64FSRedirection}
    DetailPrint "Installed $WINDIR\System32\${PROVIDER_FILE} (64-bit) and $WINDIR\SysWOW64\${PROVIDER_FILE} (32-bit)"
  ${Else}
    File "/oname=zk2-register.exe" "${ZK2_REGISTER32}"
    !insertmacro ZK2_MOVE_LOADED_PROVIDER "$SYSDIR"
    SetOutPath "$SYSDIR"
    File "/oname=${PROVIDER_FILE}" "${ZK2_TSP32}"
    DetailPrint "Installed $SYSDIR\${PROVIDER_FILE}"
  ${EndIf}
  SetOutPath "$INSTDIR"

  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${ZK2_VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Zervalis"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1

  WriteRegExpandStr HKLM "${EVENTLOG_KEY}" "EventMessageFile" "%SystemRoot%\System32\${PROVIDER_FILE}"
  WriteRegExpandStr HKLM "${EVENTLOG_KEY}" "CategoryMessageFile" "%SystemRoot%\System32\${PROVIDER_FILE}"
  WriteRegDWORD HKLM "${EVENTLOG_KEY}" "CategoryCount" 4
  ; Errors, warnings and information.
  WriteRegDWORD HKLM "${EVENTLOG_KEY}" "TypesSupported" 7

  ; Register with TAPI. Registered already (an update): TAPI takes the new
  ; file the next time the telephony service loads the provider.
  ClearErrors
  ${If} ${Silent}
    ExecWait '"$INSTDIR\zk2-register.exe" add ${PROVIDER_FILE} --quiet' $0
  ${Else}
    DetailPrint "Adding the provider to TAPI: configure the telephone lines in the dialog"
    ExecWait '"$INSTDIR\zk2-register.exe" add ${PROVIDER_FILE}' $0
  ${EndIf}
  ; A program that could not be started leaves $0 empty.
  ${If} ${Errors}
    StrCpy $0 "not started"
  ${EndIf}
  ${If} $0 == "0"
    DetailPrint "The provider is added to TAPI"
  ${ElseIf} $0 == "3"
    DetailPrint "The provider was added to TAPI before; the new file is used when the telephony service next starts"
  ${Else}
    DetailPrint "TAPI did not add the provider (code $0)"
    MessageBox MB_OK|MB_ICONEXCLAMATION "TAPI did not add the provider.$\r$\n$\r$\nAdd it by hand: Control Panel, Phone and Modem, Advanced, Add, $\"${ZK2_PRODUCT_NAME}$\".$\r$\n$\r$\nOr, from an administrator's command prompt in $INSTDIR: zk2-register.exe add ${PROVIDER_FILE} --quiet" /SD IDOK
    IntOp $R9 $R9 | 2
  ${EndIf}
  ${If} $R9 != 0
    SetErrorLevel $R9
  ${EndIf}
  ; The header says so when TAPI did not take the provider: the
  ; installation ends as aborted rather than "Completed" (everything else is
  ; done by now, and the exit code stays the one set above).
  ${If} $R9 & 2
    DetailPrint "Installation incomplete: the provider is not added to TAPI"
    Abort "Installation incomplete: the provider is not added to TAPI"
  ${EndIf}
SectionEnd

Section "Uninstall"
  ClearErrors
  ExecWait '"$INSTDIR\zk2-register.exe" remove ${PROVIDER_FILE}' $0
  ${If} ${Errors}
    StrCpy $0 "not started"
  ${EndIf}
  StrCpy $R9 0
  ${If} $0 == "0"
    DetailPrint "The provider is removed from TAPI"
  ${Else}
    DetailPrint "TAPI did not remove the provider (code $0)"
    MessageBox MB_OK|MB_ICONEXCLAMATION "TAPI did not remove the provider.$\r$\n$\r$\nRemove it by hand: Control Panel, Phone and Modem, Advanced." /SD IDOK
    SetErrorLevel 2
    StrCpy $R9 2
  ${EndIf}

  ${If} ${RunningX64}
    ${DisableX64FSRedirection}
    Delete /REBOOTOK "$WINDIR\System32\${PROVIDER_FILE}.old"
    Delete /REBOOTOK "$WINDIR\System32\${PROVIDER_FILE}"
    Delete /REBOOTOK "$WINDIR\SysWOW64\${PROVIDER_FILE}.old"
    Delete /REBOOTOK "$WINDIR\SysWOW64\${PROVIDER_FILE}"
    ${EnableX64FSRedirection}
  ${Else}
    Delete /REBOOTOK "$SYSDIR\${PROVIDER_FILE}.old"
    Delete /REBOOTOK "$SYSDIR\${PROVIDER_FILE}"
  ${EndIf}

  Delete "$INSTDIR\zk2-register.exe"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${EVENTLOG_KEY}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  ${If} $R9 == 2
    Abort "Uninstallation incomplete: the provider is still known to TAPI"
  ${EndIf}
SectionEnd
