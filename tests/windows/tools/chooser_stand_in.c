/* A stand-in for Comdlg32.dll's open dialog, for answers Wine's own dialog
 * can't give: a name on a network share (it puts the current drive before a
 * typed "\\server\share\..." and can't browse to a share) or Windows' own
 * refusal of an answer too long for the caller's buffer.
 *
 * Each call of GetOpenFileNameW takes the next answer of
 * ORBEX_TEST_CHOOSER_ANSWERS, whose answers are separated by '|'; within an
 * answer '*' stands for the NUL between the folder and the names of a
 * several-files answer, as the dialog lays them out. An answer "!N" refuses
 * the call with CommDlgExtendedError N (decimal), and a call with no answer
 * left is a cancel. Both characters are barred from Windows file names.
 * Each call appends a line "initial-folder<TAB>many" (UTF-8) to the file
 * that ORBEX_TEST_CHOOSER_REPORT names. */
#define _COMDLG32_
#include <windows.h>

#include <commdlg.h>
#include <stdio.h>
#include <wchar.h>

static DWORD last_error;
static int calls;

static void record(const OPENFILENAMEW* dialog) {
    wchar_t where[1024];
    if (!GetEnvironmentVariableW(L"ORBEX_TEST_CHOOSER_REPORT", where, 1024))
        return;
    FILE* out = _wfopen(where, L"ab");
    if (out == NULL)
        return;
    char folder[4096] = "";
    if (dialog->lpstrInitialDir != NULL)
        WideCharToMultiByte(CP_UTF8, 0, dialog->lpstrInitialDir, -1, folder, sizeof folder, NULL,
                            NULL);
    fprintf(out, "%s\t%d\n", folder, (dialog->Flags & OFN_ALLOWMULTISELECT) != 0);
    fclose(out);
}

__declspec(dllexport) BOOL WINAPI GetOpenFileNameW(OPENFILENAMEW* dialog) {
    static wchar_t answers[32768];
    record(dialog);
    last_error = 0;
    const int call = calls++;
    const DWORD size = GetEnvironmentVariableW(L"ORBEX_TEST_CHOOSER_ANSWERS", answers, 32768);
    if (size == 0 || size >= 32768)
        return FALSE;
    wchar_t* answer = answers;
    for (int i = 0; i < call && answer != NULL; ++i) {
        answer = wcschr(answer, L'|');
        if (answer != NULL)
            ++answer;
    }
    if (answer == NULL)
        return FALSE;
    wchar_t* end = wcschr(answer, L'|');
    const size_t length = end != NULL ? (size_t)(end - answer) : wcslen(answer);
    if (length > 0 && answer[0] == L'!') {
        last_error = (DWORD)_wtoi(answer + 1);
        return FALSE;
    }
    /* The answer and its two closing NULs must fit. */
    if (length + 2 > dialog->nMaxFile) {
        last_error = FNERR_BUFFERTOOSMALL;
        return FALSE;
    }
    for (size_t i = 0; i < length; ++i)
        dialog->lpstrFile[i] = answer[i] == L'*' ? L'\0' : answer[i];
    dialog->lpstrFile[length] = L'\0';
    dialog->lpstrFile[length + 1] = L'\0';
    return TRUE;
}

__declspec(dllexport) DWORD WINAPI CommDlgExtendedError(void) {
    return last_error;
}
