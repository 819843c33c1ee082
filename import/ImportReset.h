#pragma once
// Back to program start for the reader and the layers below it.

void ResetImportLayer();
