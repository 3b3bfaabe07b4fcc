// The release notes of the project, opened by the About section.
export const CHANGELOG_URL = 'https://github.com/drov/tovarine/releases';
