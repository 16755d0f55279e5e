# PowerShell completion for tolvane: command words, each command's flags, the
# values of --platform, --status and --kind, and file paths where a path goes.
# Load it from your profile:  . C:\path\to\tolvane.ps1

$script:TolvaneCommands = @(
    'login', 'logout', 'whoami', 'init', 'push', 'publish', 'release', 'games', 'ls',
    'create', 'update', 'media', 'open', 'version', 'help'
)
$script:TolvanePushFlags = @(
    '--version', '--notes', '--notes-file', '--platform', '--arch', '--exec', '--game',
    '--beta', '--draft', '--publish-game', '--dry-run', '--skip-existing', '--ignore'
)
$script:TolvaneFlags = @{
    'login'   = @('--token', '--no-browser')
    'init'    = @('--title', '--slug', '--tagline', '--tags', '--engine', '--description-file')
    'push'    = $script:TolvanePushFlags
    'publish' = $script:TolvanePushFlags
    'release' = $script:TolvanePushFlags
    'create'  = @('--slug')
    'update'  = @('--game', '--from-manifest', '--title', '--tagline', '--description-file',
                  '--tags', '--engine', '--website', '--accent', '--controls', '--github',
                  '--ai-tools', '--status')
    'media'   = @('--kind', '--game')
}
$script:TolvaneValues = @{
    '--platform' = @('windows', 'macos', 'linux', 'web', 'android', 'gba')
    '--status'   = @('published', 'unlisted', 'draft')
    '--kind'     = @('header', 'cover', 'screenshot')
}
$script:TolvaneFileFlags = @('--notes-file', '--description-file')
$script:TolvaneFreeValueFlags = @(
    '--api', '--token', '--version', '--notes', '--arch', '--exec', '--game', '--slug',
    '--title', '--tagline', '--tags', '--engine', '--website', '--accent', '--controls',
    '--github', '--ai-tools', '--ignore'
)

Register-ArgumentCompleter -Native -CommandName 'tolvane', 'tolvane.exe' -ScriptBlock {
    param($wordToComplete, $commandAst, $cursorPosition)

    $words = @($commandAst.CommandElements |
        Where-Object { $_.Extent.EndOffset -le $cursorPosition } |
        ForEach-Object { $_.Extent.Text })
    # The word being typed is among them unless the cursor stands after a blank.
    if ($wordToComplete -ne '' -and $words.Count -gt 0) {
        $words = @($words | Select-Object -First ($words.Count - 1))
    }
    $candidates = @()
    $files = $false
    if ($words.Count -le 1) {
        $candidates = $script:TolvaneCommands
    } else {
        $command = $words[1]
        $previous = if ($words.Count -gt 2) { $words[-1] } else { '' }
        if ($script:TolvaneValues.ContainsKey($previous)) {
            $candidates = $script:TolvaneValues[$previous]
        } elseif ($script:TolvaneFileFlags -contains $previous) {
            $files = $true
        } elseif ($script:TolvaneFreeValueFlags -contains $previous) {
            return
        } elseif ($wordToComplete -like '-*') {
            $candidates = @($script:TolvaneFlags[$command]) + @('--json', '--api', '--help')
        } elseif (@('push', 'publish', 'release', 'media') -contains $command) {
            $files = $true
        }
    }
    if ($files) {
        # The word arrives with the quote the user may have opened.
        $typed = $wordToComplete -replace '^[''"]', ''
        Get-ChildItem -Path "$typed*" -ErrorAction SilentlyContinue | ForEach-Object {
            $path = Resolve-Path -Relative $_.FullName
            # A path with a blank or a character PowerShell would read itself
            # goes in single quotes, with each ' doubled.
            $text = $path
            if ($path -match '[\s''"`$;&|(){}@,#<>]') { $text = "'" + ($path -replace "'", "''") + "'" }
            [System.Management.Automation.CompletionResult]::new($text, $path, 'ProviderItem', $path)
        }
        return
    }
    $candidates | Where-Object { $_ -and $_ -like "$wordToComplete*" } | ForEach-Object {
        [System.Management.Automation.CompletionResult]::new($_, $_, 'ParameterValue', $_)
    }
}
